#pragma once
// A serial work queue on a thread of its own: tasks run one at a time in the
// order they were queued; delayed tasks run once their time has come (by the
// steady clock), in time order.
//
// Thread-safety: `post`, `post_after` and `post_at` are callable from any thread,
// also from a task of the queue itself. The queue's thread owns nothing but
// the tasks it runs; the destructor stops the thread after the task that is
// running, dropping the tasks that have not run.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace record {

class SerialQueue {
 public:
  using Task = std::function<void()>;

  explicit SerialQueue(std::string name);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(Task task);
  void post_after(std::chrono::steady_clock::duration delay, Task task);
  void post_at(std::chrono::steady_clock::time_point due, Task task);

  // Whether the caller runs on this queue's thread.
  bool on_queue() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Task> ready_;
  // Delayed tasks by due time; the sequence number keeps equal times in order.
  std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, Task> delayed_;
  std::uint64_t sequence_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace record
