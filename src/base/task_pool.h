#pragma once
// Worker pools of the core.
//
// `task_pool()` runs asynchronous command tasks; `blocking_pool()` runs bodies
// that block (helper runs, FFmpeg, file copies, recognition). Both are created
// on first use and live until the process ends. `post` is safe from any thread;
// jobs start in the order they were posted. The blocking pool grows a new
// thread when every thread is busy (up to its limit), since its jobs may wait
// for a long time (a helper waiting for the user). An exception escaping a job is
// caught and logged, never allowed to end the process.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace base {

class TaskPool {
 public:
  // Starts `threads` workers; grows up to `max_threads` when all are busy.
  TaskPool(std::size_t threads, std::string name, std::size_t max_threads = 0);
  ~TaskPool();  // finishes the jobs already posted, then joins
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> job);
  std::size_t size();

 private:
  void work();
  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::size_t idle_ = 0;
  std::size_t max_threads_ = 0;
  std::vector<std::thread> workers_;
};

TaskPool& task_pool();
TaskPool& blocking_pool();

}  // namespace base
