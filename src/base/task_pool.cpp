/*
 * Runs posted jobs on worker threads that share one queue, with `mutex_` guarding the queue, the
 * idle count, the stop flag and the thread list. `post` queues a job, adds a thread if the idle
 * ones cannot cover the queue, and wakes a worker; `work` takes jobs from the front and runs them
 * outside the lock.
 */
#include "base/task_pool.h"

#include <algorithm>
#include <exception>

#include "base/log.h"

namespace base {

TaskPool::TaskPool(std::size_t threads, std::string name, std::size_t max_threads)
    : name_(std::move(name)) {
  threads = std::max<std::size_t>(threads, 1);
  // With the default limit of 0 this equals `threads`, so the pool never grows.
  max_threads_ = std::max(threads, max_threads);
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

std::size_t TaskPool::size() {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

TaskPool::~TaskPool() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // The threads are moved out so they can be joined without the lock, which the workers need in
    // order to drain the queue.
    workers.swap(workers_);
  }
  wake_.notify_all();
  for (auto& t : workers) t.join();
}

void TaskPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // A woken worker counts as idle until it retakes the lock, so the queue length is compared,
    // not just zero: with one idle worker and two queued jobs, a thread is added.
    if (idle_ < jobs_.size() && workers_.size() < max_threads_ && !stopping_)
      workers_.emplace_back([this] { work(); });
  }
  wake_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopping and drained
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      log::error("qelvar_lib", "{} 任务异常: {}", name_, e.what());
    } catch (...) {
      log::error("qelvar_lib", "{} 任务异常", name_);
    }
  }
}

namespace {
// `hardware_concurrency` may return 0 when the count is unknown; the floor of 2 covers that.
std::size_t cores() { return std::max(2u, std::thread::hardware_concurrency()); }
}  // namespace

// Both pools are deliberately leaked: jobs may still run while static
// destructors run at exit, and joining there could hang the exit.
TaskPool& task_pool() {
  static TaskPool* pool = new TaskPool(std::min<std::size_t>(cores(), 4), "task");
  return *pool;
}

TaskPool& blocking_pool() {
  static TaskPool* pool = new TaskPool(4, "blocking", 128);
  return *pool;
}

}  // namespace base
