/*
 * Runs posted tasks one by one on a worker thread. Immediate tasks go straight to the ready list,
 * while delayed ones wait in a map sorted by due time until the worker moves them over. One lock
 * guards both lists and the stop flag, and each post wakes the worker.
 */
#include "record/serial_queue.h"

#include <pthread.h>

namespace record {

SerialQueue::SerialQueue(std::string name) {
  thread_ = std::thread([this] { run(); });
  // Linux limits thread names to 15 bytes.
  pthread_setname_np(thread_.native_handle(), name.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    if (on_queue())
      thread_.detach();
    else
      thread_.join();
  }
}

void SerialQueue::post(Task task) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ready_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void SerialQueue::post_after(std::chrono::steady_clock::duration delay, Task task) {
  post_at(std::chrono::steady_clock::now() + delay, std::move(task));
}

void SerialQueue::post_at(std::chrono::steady_clock::time_point due, Task task) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    delayed_.emplace(std::make_pair(due, sequence_++), std::move(task));
  }
  wake_.notify_one();
}

void SerialQueue::run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (stopping_) return;
    const auto now = std::chrono::steady_clock::now();
    // Delayed tasks that are due join the ready ones in time order.
    while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
      // A task that comes due goes behind those already waiting, so a long backlog makes it run
      // late.
      ready_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    if (!ready_.empty()) {
      Task task = std::move(ready_.front());
      ready_.pop_front();
      // The lock is released while the task runs, so the task can post to this queue without
      // deadlock.
      hold.unlock();
      task();
      hold.lock();
      continue;
    }
    // Each wake-up goes back to the top of the loop, so a newly posted earlier task shortens the
    // wait.
    if (delayed_.empty())
      wake_.wait(hold);
    else
      wake_.wait_until(hold, delayed_.begin()->first.first);
  }
}

}  // namespace record
