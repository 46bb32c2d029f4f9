// The sound capture's block clock against simulated sound cards: an hour of
// 10 ms blocks from a card whose clock is skewed against the monotonic
// clock, read with scheduling jitter, late readings and missing latency
// figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>

#include "audio/block_clock.h"

namespace audio {
namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 480;
constexpr std::int64_t kMs = 1'000'000;

struct Card {
  const char* what;
  double skew_ppm;           // the card's clock against the monotonic clock
  double jitter_ms;          // one-sided scheduling delay of each reading, up to
  int late_every;            // a reading 30 ms late every so many blocks (0: never)
  std::int64_t lost_at = -1;  // a block from which on samples were lost…
  double lost_ms = 0;        // …this much of them
};

struct Outcome {
  int reanchors = 0;
  double worst_step_ms = 0;  // the largest jump between a block and the end of the one before
  double worst_sync_ms = 0;  // the largest |stamp − true time| once settled
};

Outcome run_hour(const Card& card) {
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> jitter(0, card.jitter_ms * kMs);
  BlockClock clock(kRate);
  const double block_ns = kFrames * 1e9 / (kRate * (1 + card.skew_ppm * 1e-6));
  const std::int64_t t0 = 1'000 * 1'000 * kMs;
  const std::int64_t blocks = 3600 * 100;
  Outcome out;
  std::int64_t expected = 0;
  std::int64_t settle_until = 3 * 100;  // 3 s to settle after the start or a break
  for (std::int64_t i = 0; i < blocks; ++i) {
    double truth = t0 + i * block_ns;
    if (card.lost_at >= 0 && i >= card.lost_at) truth += card.lost_ms * kMs;
    if (i == card.lost_at) settle_until = i + 3 * 100;
    std::optional<std::int64_t> measured = static_cast<std::int64_t>(truth + jitter(random));
    if (card.late_every && i % card.late_every == card.late_every / 2) *measured += 30 * kMs;
    if (i % 997 == 500) measured.reset();  // the server could not say
    const BlockPlacement p = clock.place(kFrames, measured);
    if (p.reanchored) {
      ++out.reanchors;
      settle_until = i + 3 * 100;
    } else if (i > 0) {
      out.worst_step_ms = std::max(out.worst_step_ms, std::fabs(static_cast<double>(p.host_time - expected)) / kMs);
    }
    expected = p.host_time + static_cast<std::int64_t>(p.output_frames) * 1'000'000'000 / kRate;
    EXPECT_LE(std::abs(p.output_frames - kFrames), 3) << card.what;
    if (i >= settle_until) out.worst_sync_ms = std::max(out.worst_sync_ms, std::fabs(p.host_time - truth) / kMs);
  }
  return out;
}

TEST(BlockClock, AnHourOfASkewedJitteryCardHasNoClickAndStaysInStep) {
  const Card cards[] = {
      {"an exact card, heavy jitter", 0, 8, 0},
      {"100 ppm fast, late readings", 100, 4, 3000},
      {"250 ppm slow, late readings", -250, 4, 700},
      {"a cheap card, 1000 ppm fast", 1000, 2, 5000},
      {"a cheap card, 1000 ppm slow", -1000, 2, 5000},
  };
  for (const Card& card : cards) {
    const Outcome o = run_hour(card);
    EXPECT_EQ(o.reanchors, 0) << card.what;
    EXPECT_LE(o.worst_step_ms, 1.0) << card.what;
    // The jitter's mean plus the drift the correction lags behind.
    EXPECT_LE(o.worst_sync_ms, 10.0) << card.what;
  }
}

TEST(BlockClock, SamplesLostInTheServerMoveTheStampsOnce) {
  for (const double lost_ms : {300.0, -120.0}) {
    const Card card{"a break", 100, 4, 3000, 180'000, lost_ms};
    const Outcome o = run_hour(card);
    EXPECT_EQ(o.reanchors, 1) << lost_ms;
    EXPECT_LE(o.worst_sync_ms, 10.0) << lost_ms;
  }
}

TEST(BlockClock, WithoutAnyLatencyFigureBlocksFollowTheirCount) {
  BlockClock clock(kRate);
  std::int64_t expected = 0;
  for (int i = 0; i < 1000; ++i) {
    const BlockPlacement p = clock.place(kFrames, std::nullopt);
    EXPECT_EQ(p.host_time, expected);
    EXPECT_EQ(p.output_frames, kFrames);
    expected += 10 * kMs;
  }
}

}  // namespace
}  // namespace audio
