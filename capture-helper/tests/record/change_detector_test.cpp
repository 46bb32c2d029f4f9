// The "changed?" stage: grab on change, repeat to drain the encoder and to
// keep the movie alive, skip otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "record/change_detector.h"

namespace record {
namespace {

using Action = ChangeDetector::Action;

// Runs ticks 0, 1, 2, … with `changes` ('c' changed, '.' not, 'x' changed
// but the tick's work fails) and returns what was done: G grab, R repeat, - skip.
std::string run(ChangeDetector& d, const std::string& changes) {
  std::string done;
  for (size_t pts = 0; pts < changes.size(); ++pts) {
    const Action a = d.decide(static_cast<std::int64_t>(pts), changes[pts] != '.');
    done += a == Action::grab ? 'G' : a == Action::repeat ? 'R' : '-';
    if (a == Action::skip) continue;
    if (changes[pts] == 'x')
      d.missed();
    else
      d.delivered(static_cast<std::int64_t>(pts), a == Action::grab);
  }
  return done;
}

TEST(ChangeDetector, GrabsChangesDrainsTheEncoderAndKeepsAlive) {
  struct Case {
    int keep_alive, drain;
    std::string changes, done;
  };
  const Case cases[] = {
      // The first tick always grabs; a still screen gets a picture every 4 ticks.
      {4, 0, "...........", "G---R---R--"},
      // After a change, as many repeats as the encoder holds back.
      {4, 2, "..c........", "GRGRR---R--"},
      // A change during the drain grabs and starts the drain again.
      {8, 3, "c.c......", "GRGRRR---"},
      // A failed grab grabs again on the next tick.
      {4, 0, "..cx.....", "G-GGG---R"},
      // One tick of keep-alive: every tick delivers (1 and 2 fps).
      {1, 0, "....", "GRRR"},
  };
  for (const Case& c : cases) {
    ChangeDetector d(c.keep_alive, c.drain);
    std::string want = c.done;
    want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
    EXPECT_EQ(run(d, c.changes), want) << c.changes;
  }
}

TEST(ChangeDetector, KeepAliveIsHalfASecondOfTicks) {
  EXPECT_EQ(keep_alive_ticks(60), 30);
  EXPECT_EQ(keep_alive_ticks(5), 2);
  EXPECT_EQ(keep_alive_ticks(3), 1);  // 2 ticks would be 0.67 s
  EXPECT_EQ(keep_alive_ticks(1), 1);
}

}  // namespace
}  // namespace record
