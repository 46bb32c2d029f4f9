/*
 * Moves registration work to the main thread and hands key events from the back end to the
 * installed handler.
 */
#include "shell/global_shortcuts.h"

#include <chrono>

#include "shell/main_thread.h"

namespace shell {

Outcome GlobalShortcuts::register_shortcut(const Accelerator& shortcut) {
  auto error = run_on_main_wait_for(
      [this, shortcut]() -> std::string {
        Outcome done = register_on_main(shortcut);
        // An empty string stands for success here, so a failure without a reason needs a
        // substitute text.
        return done ? std::string() : (done.error().empty() ? "注册失败" : done.error());
      },
      std::chrono::seconds(5));
  if (!error) return fail("注册超时");
  if (!error->empty()) return fail(*error);
  return Outcome::success();
}

void GlobalShortcuts::unregister_all() {
  (void)run_on_main_wait([this] { unregister_all_on_main(); }, std::chrono::seconds(5));
}

void GlobalShortcuts::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void GlobalShortcuts::deliver(const Accelerator& shortcut, bool pressed) const {
  // The handler is copied and called unlocked, so it may itself call set_handler without
  // deadlocking.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (handler) handler(shortcut, pressed);
}

}  // namespace shell
