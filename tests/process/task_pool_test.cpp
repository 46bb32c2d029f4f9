/*
 * Checks that a pool with one thread runs jobs in posting order, that an exception stays inside
 * its job, and that jobs blocked on each other get further threads.
 */
#include "base/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

using namespace std::chrono_literals;

TEST(TaskPool, RunsJobsInPostingOrderOnOneThread) {
  std::vector<int> order;
  std::promise<void> done;
  {
    base::TaskPool pool(1, "test");
    for (int i = 0; i < 100; ++i) pool.post([&, i] { order.push_back(i); });
    pool.post([&] { done.set_value(); });
  }  // the destructor finishes what was posted
  // No lock is needed here: the pool's destructor has returned, so no job can still be appending.
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(TaskPool, AThrowingJobDoesNotStopThePool) {
  base::TaskPool pool(1, "test");
  std::promise<int> p;
  pool.post([] { throw std::runtime_error("boom"); });
  pool.post([&] { p.set_value(7); });
  auto f = p.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), 7);
}

TEST(TaskPool, GrowsWhenEveryThreadIsBlocked) {
  // Jobs that wait on each other would deadlock a fixed pool of two.
  base::TaskPool pool(2, "test", 16);
  std::atomic<int> arrived{0};
  std::promise<void> all;
  auto all_f = all.get_future().share();
  for (int i = 0; i < 8; ++i)
    pool.post([&, all_f] {
      // Only the eighth arrival releases the others. With just two threads the count would stay at
      // 2 and the wait below would time out.
      if (++arrived == 8) all.set_value();
      all_f.wait();
    });
  EXPECT_EQ(all_f.wait_for(5s), std::future_status::ready);
  EXPECT_GE(pool.size(), 8u);
}
