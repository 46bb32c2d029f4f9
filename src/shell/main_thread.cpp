#include "shell/main_thread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "base/log.h"

namespace shell {
namespace {

struct Queue {
  std::mutex mutex;
  std::deque<Task> tasks;
  std::function<void()> wake;   // set while a back end is bound
  bool wake_pending = false;    // a wake was sent and drain has not run since
  std::thread::id main_id;
};

Queue& queue() {
  static Queue* q = new Queue;  // never destroyed: posts may come during exit
  return *q;
}

void run_guarded(Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    base::log::error("qelvar_lib::shell", "main-thread task failed: {}", e.what());
  } catch (...) {
    base::log::error("qelvar_lib::shell", "main-thread task failed");
  }
}

// The state shared by a waiting caller and its posted task.
struct WaitState {
  enum class Phase { queued, running, done, withdrawn };
  std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::queued;
};

}  // namespace

void run_on_main(Task task) {
  auto& q = queue();
  std::function<void()> wake;
  {
    std::lock_guard lock(q.mutex);
    q.tasks.push_back(std::move(task));
    if (q.wake && !q.wake_pending) {
      q.wake_pending = true;
      wake = q.wake;
    }
  }
  if (wake) wake();
}

bool is_main_thread() {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  return q.wake && q.main_id == std::this_thread::get_id();
}

bool run_on_main_wait(Task task, std::chrono::milliseconds timeout) {
  if (is_main_thread()) {
    run_guarded(task);
    return true;
  }
  auto state = std::make_shared<WaitState>();
  run_on_main([state, task = std::move(task)]() mutable {
    {
      std::lock_guard lock(state->mutex);
      if (state->phase == WaitState::Phase::withdrawn) return;
      state->phase = WaitState::Phase::running;
    }
    run_guarded(task);
    {
      std::lock_guard lock(state->mutex);
      state->phase = WaitState::Phase::done;
    }
    state->changed.notify_all();
  });
  std::unique_lock lock(state->mutex);
  if (!state->changed.wait_for(lock, timeout, [&] { return state->phase != WaitState::Phase::queued; })) {
    state->phase = WaitState::Phase::withdrawn;
    return false;
  }
  state->changed.wait(lock, [&] { return state->phase == WaitState::Phase::done; });
  return true;
}

namespace main_thread {

void bind(std::function<void()> wake) {
  auto& q = queue();
  bool waiting;
  {
    std::lock_guard lock(q.mutex);
    q.main_id = std::this_thread::get_id();
    q.wake = std::move(wake);
    waiting = !q.tasks.empty();
    q.wake_pending = waiting;
  }
  if (waiting) q.wake();
}

void unbind() {
  auto& q = queue();
  decltype(q.tasks) left;
  {
    std::lock_guard lock(q.mutex);
    q.wake = nullptr;
    q.wake_pending = false;
    q.main_id = std::thread::id();
    // Work posted for this loop must not run in the next one, after the
    // objects it refers to are gone: it is dropped (outside the lock).
    left.swap(q.tasks);
  }
}

bool drain() {
  auto& q = queue();
  std::deque<Task> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.tasks);
    q.wake_pending = false;  // a task posted from here on sends a new wake
  }
  for (auto& task : batch) run_guarded(task);
  std::lock_guard lock(q.mutex);
  return !q.tasks.empty();
}

}  // namespace main_thread
}  // namespace shell
