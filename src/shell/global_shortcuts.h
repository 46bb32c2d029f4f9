#pragma once
// System-wide keyboard shortcuts: combinations that reach the program while
// any application has the keyboard.
//
// `register_shortcut` and `unregister_all` may be called from any thread: the
// work is carried to the main thread and waited for (at most 5 s; a time-out
// is a failure). The handler runs on the main thread with the combination and
// whether the key went down (true) or up (false); a key held down reports one
// press, its auto-repeats are not reported. Back ends implement the *_on_main
// calls.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/accelerator.h"
#include "shell/result.h"

namespace shell {

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;

  using Handler = std::function<void(const Accelerator& shortcut, bool pressed)>;

  // Fails with the desktop's reason, e.g. when another program holds the keys.
  Outcome register_shortcut(const Accelerator& shortcut);
  void unregister_all();
  void set_handler(Handler handler);

 protected:
  virtual Outcome register_on_main(const Accelerator& shortcut) = 0;
  virtual void unregister_all_on_main() = 0;
  // For back ends, on the main thread.
  void deliver(const Accelerator& shortcut, bool pressed) const;

 private:
  mutable std::mutex mutex_;
  Handler handler_;
};

}  // namespace shell
