#pragma once
// Thread bodies that never end the program: what a body started here throws
// is caught and logged, and the thread ends cleanly.
//
//   base::start_detached_thread("helper events", [fd = std::move(fd)]() mutable { ... });
//
// Every detached thread of the core starts through start_detached_thread;
// loops that call out to handlers (readers, watchers) guard each call with
// run_guarded and carry on.
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/log.h"

namespace base {

// Runs `fn()`, logging under `what` whatever it throws. True when it
// returned normally.
template <class F>
bool run_guarded(std::string_view what, F&& fn) noexcept {
  try {
    std::forward<F>(fn)();
    return true;
  } catch (const std::exception& e) {
    log::error("qelvar_lib", "{} 出错: {}", what, e.what());
  } catch (...) {
    log::error("qelvar_lib", "{} 出错", what);
  }
  return false;
}

// Starts `body` on a detached thread of its own. False, logged, when no
// thread could be started; `body` is then destroyed without running (so a
// handle it holds is dropped on the calling thread).
template <class F>
bool start_detached_thread(std::string_view name, F body) noexcept {
  try {
    std::thread([name = std::string(name), body = std::move(body)]() mutable {
      run_guarded(name, body);
    }).detach();
    return true;
  } catch (const std::system_error& e) {
    log::error("qelvar_lib", "failed to spawn thread {}: {}", name, e.what());
  } catch (const std::exception& e) {
    log::error("qelvar_lib", "failed to spawn thread {}: {}", name, e.what());
  }
  return false;
}

}  // namespace base
