/*
 * Carries each clipboard write to the main thread, where the back end's virtual call does the
 * work, and turns a missing answer into false. The closure owns its data, because the caller may
 * give up waiting before it runs.
 */
#include "shell/clipboard.h"

#include "shell/main_thread.h"

namespace shell {

bool Clipboard::write_text(std::string text, std::chrono::milliseconds timeout) {
  return run_on_main_wait_for([this, text = std::move(text)] { return write_text_on_main(text); }, timeout)
      .value_or(false);
}

bool Clipboard::write_png(std::string png, std::chrono::milliseconds timeout) {
  return run_on_main_wait_for([this, png = std::move(png)] { return write_png_on_main(png); }, timeout)
      .value_or(false);
}

bool Clipboard::write_file_reference(std::string path, std::chrono::milliseconds timeout) {
  return run_on_main_wait_for([this, path = std::move(path)] { return write_file_reference_on_main(path); },
                              timeout)
      .value_or(false);
}

}  // namespace shell
