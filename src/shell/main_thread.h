#pragma once
// The main thread: the one thread that runs the desktop's event loop and every
// call that touches windows, web views or the clipboard.
//
// `run_on_main` is safe from any thread; tasks run on the main thread one at a
// time, in the order they were posted (one queue, one priority). Before a back
// end has bound its main thread, tasks wait in the queue.
//
// `run_on_main_wait` runs the task and waits for it, at most `timeout`; on the
// main thread itself it runs the task inline. When the time runs out while the
// task is still queued, the task is withdrawn (it will not run later) and the
// wait reports failure; a task that has already started is waited for until it
// ends.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "shell/result.h"

namespace shell {

using Task = std::function<void()>;

void run_on_main(Task task);
bool is_main_thread();

// True when the task ran (inline, or on the main thread within the time).
bool run_on_main_wait(Task task, std::chrono::milliseconds timeout);

// As run_on_main_wait, handing back what `fn` returned; nothing on time-out.
template <class F, class R = std::invoke_result_t<F&>>
  requires(!std::is_void_v<R>)
std::optional<R> run_on_main_wait_for(F fn, std::chrono::milliseconds timeout) {
  auto result = std::make_shared<std::optional<R>>();
  bool ran = run_on_main_wait([result, fn = std::move(fn)]() mutable { result->emplace(fn()); }, timeout);
  if (!ran) return std::nullopt;
  return std::move(*result);
}

// The desktop's calls that answer: runs `fn` on the main thread (inline when
// already there) and hands back its result, waiting at most `main_call_wait`.
// On time-out: a failure "the main thread did not answer in time" when `fn`
// answers an Outcome, else a default-made value.
inline constexpr std::chrono::seconds main_call_wait{5};

template <class F, class R = std::invoke_result_t<F&>>
  requires(!std::is_void_v<R>)
R call_on_main(F&& fn) {
  auto r = run_on_main_wait_for([&] { return fn(); }, main_call_wait);
  if (r) return std::move(*r);
  if constexpr (std::is_same_v<R, Outcome>) {
    return fail("the main thread did not answer in time");
  } else {
    return R{};
  }
}

// The back end's side. `bind` makes the calling thread the main thread; `wake`
// may be called from any thread whenever tasks are waiting and must arrange for
// `drain` to be called soon on the main thread. `drain` runs the tasks that
// were queued when it started (tasks posted meanwhile send a new wake) and
// tells whether more are waiting.
namespace main_thread {
void bind(std::function<void()> wake);
void unbind();
bool drain();
}  // namespace main_thread

}  // namespace shell
