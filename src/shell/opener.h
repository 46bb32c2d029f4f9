#pragma once
// Opening files, folders and addresses with the user's default programs, and
// showing a file in the file manager. No shell is involved: paths and
// addresses are handed to the desktop's handlers as they are. Each call
// returns at once; the outcome comes to `done` on the main thread. Callable
// from any thread.
#include <functional>
#include <string>

#include "shell/result.h"

namespace shell {

class Opener {
 public:
  using Done = std::function<void(Outcome)>;
  virtual ~Opener() = default;
  virtual void open_path(std::string path, Done done) = 0;
  // Any address the desktop has a handler for; callers decide which to allow.
  virtual void open_url(std::string url, Done done) = 0;
  // Shows the file selected in the file manager; falls back to opening the
  // folder that holds it.
  virtual void reveal_path(std::string path, Done done) = 0;
};

}  // namespace shell
