// Posting work to the main thread: order, inline runs on the main thread,
// bounded waits that withdraw queued work, and tasks posted before a loop.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/main_thread.h"

using namespace std::chrono_literals;

namespace shell {
namespace {

// A stand-in main loop: a thread that drains the queue whenever woken, and
// can be made busy to hold tasks back.
class TestLoop {
 public:
  TestLoop() {
    thread_ = std::thread([this] {
      main_thread::bind([this] {
        std::lock_guard lock(mutex_);
        woken_ = true;
        cv_.notify_all();
      });
      {
        std::lock_guard lock(mutex_);
        bound_ = true;
      }
      cv_.notify_all();
      for (;;) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return (woken_ && !held_) || stop_; });
        if (stop_) break;
        woken_ = false;
        lock.unlock();
        while (main_thread::drain()) {
        }
      }
      main_thread::unbind();
    });
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return bound_; });
  }
  ~TestLoop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void hold(bool on) {
    {
      std::lock_guard lock(mutex_);
      held_ = on;
    }
    cv_.notify_all();
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false, held_ = false, stop_ = false, bound_ = false;
  std::thread thread_;
};

TEST(MainThread, TasksRunOnTheMainThreadInPostingOrder) {
  TestLoop loop;
  std::mutex m;
  std::vector<int> order;
  std::atomic<bool> all_on_main{true};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i)
        run_on_main([&, t, i] {
          if (std::this_thread::get_id() != loop.id()) all_on_main = false;
          std::lock_guard lock(m);
          order.push_back(t * 1000 + i);
        });
    });
  for (auto& p : posters) p.join();
  ASSERT_TRUE(run_on_main_wait([] {}, 5s));
  EXPECT_TRUE(all_on_main);
  ASSERT_EQ(order.size(), 1000u);
  // Each poster's tasks keep their order.
  int last[4] = {-1, -1, -1, -1};
  for (int v : order) {
    EXPECT_GT(v % 1000, last[v / 1000]);
    last[v / 1000] = v % 1000;
  }
}

TEST(MainThread, WaitingReturnsTheResultAndRunsInlineOnTheMainThread) {
  TestLoop loop;
  EXPECT_FALSE(is_main_thread());
  auto id = run_on_main_wait_for([] { return std::this_thread::get_id(); }, 5s);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, loop.id());
  // From the main thread itself a wait runs at once, ahead of queued tasks.
  std::vector<std::string> seen;
  run_on_main([&] {
    EXPECT_TRUE(is_main_thread());
    run_on_main([&] { seen.push_back("queued"); });
    EXPECT_TRUE(run_on_main_wait([&] { seen.push_back("inline"); }, 0ms));
  });
  // Twice: the first may run before the task above has queued its own.
  ASSERT_TRUE(run_on_main_wait([] {}, 5s));
  ASSERT_TRUE(run_on_main_wait([] {}, 5s));
  EXPECT_EQ(seen, (std::vector<std::string>{"inline", "queued"}));
}

TEST(MainThread, ATimedOutTaskIsWithdrawn) {
  TestLoop loop;
  loop.hold(true);
  std::atomic<int> ran{0};
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(run_on_main_wait([&] { ++ran; }, 100ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_FALSE(run_on_main_wait_for([&] { return ++ran; }, 50ms).has_value());
  loop.hold(false);
  ASSERT_TRUE(run_on_main_wait([] {}, 5s));
  EXPECT_EQ(ran, 0);  // neither ran late
}

TEST(MainThread, TasksPostedBeforeALoopRunOnceOneBinds) {
  std::atomic<bool> ran{false};
  run_on_main([&] { ran = true; });
  EXPECT_FALSE(ran);
  TestLoop loop;
  ASSERT_TRUE(run_on_main_wait([] {}, 5s));
  EXPECT_TRUE(ran);
}

TEST(MainThread, AThrowingTaskDoesNotStopTheQueue) {
  TestLoop loop;
  run_on_main([] { throw std::runtime_error("boom"); });
  EXPECT_TRUE(run_on_main_wait([] {}, 5s));
}

}  // namespace
}  // namespace shell
