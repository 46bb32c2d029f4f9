// The "changed?" stage: grab on change, repeat so that what the encoder holds
// back spans at most half a second, skip otherwise.
#include <gtest/gtest.h>

#include <deque>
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
      d.delivered(static_cast<std::int64_t>(pts));
  }
  return done;
}

TEST(ChangeDetector, GrabsChangesAndRepeatsSoThatTheWrittenMovieTrailsLessThanTheLag) {
  struct Case {
    int lag, held;
    std::string changes, done;
  };
  const Case cases[] = {
      // Nothing held back: the first tick grabs, a still screen gets a picture every 4 ticks.
      {4, 0, "...........", "G---R---R--"},
      // Two held back: repeats until the encoder gives out its first picture,
      // then two pictures every 3 ticks; a change is grabbed at once.
      {4, 2, "..c........", "GRG-RR-RR-R"},
      // More held back than the lag allows spacing for: every tick.
      {4, 6, "....c....", "GRRRGRRRR"},
      // A failed grab grabs again on the next tick.
      {4, 0, "..cx.....", "G-GGG---R"},
      // One tick of lag: every tick delivers (1 and 2 fps).
      {1, 0, "....", "GRRR"},
  };
  for (const Case& c : cases) {
    ChangeDetector d(c.lag, c.held);
    EXPECT_EQ(run(d, c.changes), c.done) << c.changes;
  }
}

// What the encoder holds back never spans more than the lag, on a still
// screen and with changes now and then, at the figures recordings use.
TEST(ChangeDetector, TheHeldBackPicturesNeverSpanTheLag) {
  for (auto [lag, held] : {std::pair{30, 11}, std::pair{15, 15}, std::pair{30, 1}, std::pair{2, 2}, std::pair{60, 13}}) {
    ChangeDetector d(lag, held);
    std::deque<std::int64_t> sent;
    int delivered = 0;
    for (std::int64_t pts = 0; pts < 2000; ++pts) {
      const bool changed = pts % 37 == 0 || (pts > 1000 && pts % 97 == 0);
      const Action a = d.decide(pts, changed);
      if (a != Action::skip) {
        d.delivered(pts);
        sent.push_back(pts);
        ++delivered;
      }
      if (sent.size() > static_cast<size_t>(held) + 1) sent.pop_front();
      // Once the encoder has given out a picture, the written movie reaches
      // to the oldest held one: less than the lag behind this tick.
      if (sent.size() == static_cast<size_t>(held) + 1 && held > 0) {
        EXPECT_LT(pts - sent[1], lag) << lag << " " << held << " at " << pts;
      }
    }
    // And a still screen is not sent every tick when there is room to space.
    if (lag > held + 1) {
      EXPECT_LT(delivered, 2000) << lag << " " << held;
    }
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
