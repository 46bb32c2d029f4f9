#pragma once
// Writing to the desktop clipboard.
//
// The public calls may be made from any thread: each runs its write on the
// main thread and waits for it at most `timeout` (on the main thread itself
// it writes at once). They return false when the write failed or the main
// thread did not get to it in time (the write is then dropped). Back ends
// implement the *_on_main calls, which always run on the main thread.
#include <chrono>
#include <string>

namespace shell {

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  bool write_text(std::string text, std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // `png` holds a whole PNG file; it is offered as image/png.
  bool write_png(std::string png, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // A reference to the file (pasted as the file itself by file managers).
  // False when the path is empty or not valid UTF-8; whether the file exists
  // is not checked.
  bool write_file_reference(std::string path, std::chrono::milliseconds timeout = std::chrono::seconds(2));

 protected:
  virtual bool write_text_on_main(const std::string& text) = 0;
  virtual bool write_png_on_main(const std::string& png) = 0;
  virtual bool write_file_reference_on_main(const std::string& path) = 0;
};

}  // namespace shell
