#include "audio/block_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace audio {
namespace {

// Smoothing of the error: about 64 blocks (0.64 s at 10 ms).
constexpr double kSmoothing = 1.0 / 64;
// The smoothed error is worked off over about 5 s of blocks.
constexpr double kCatchUpBlocks = 500;

}  // namespace

BlockPlacement BlockClock::place(int frames, std::optional<std::int64_t> measured) {
  BlockPlacement placed;
  if (!anchored_) {
    anchored_ = true;
    anchor_ = measured.value_or(0);
    emitted_ = 0;
  }
  std::int64_t stamp = stamp_of(emitted_);
  if (measured) {
    const std::int64_t raw = *measured - stamp;
    // A break in the stream shows as an error far beyond any jitter, in one
    // direction, block after block.
    if (std::llabs(raw) > kReanchorError && (off_blocks_ == 0 || (raw > 0) == (off_least_ > 0))) {
      if (off_blocks_ == 0 || std::llabs(raw) < std::llabs(off_least_)) off_least_ = raw;
      ++off_blocks_;
    } else {
      off_blocks_ = 0;
    }
    if (off_blocks_ >= kReanchorBlocks) {
      anchor_ = stamp + off_least_;
      emitted_ = 0;
      stamp = anchor_;
      error_ = 0;
      owed_ = 0;
      off_blocks_ = 0;
      placed.reanchored = true;
    } else if (off_blocks_ == 0) {
      // Readings in a run that may be a break do not steer.
      error_ += (static_cast<double>(raw) - error_) * kSmoothing;
    }
  }
  // A positive error: the card delivers fewer samples than the clock says,
  // so the block is stretched.
  const double limit = frames * kMaxCorrection;
  owed_ += std::clamp(error_ * rate_ / 1e9 / kCatchUpBlocks, -limit, limit);
  const double whole = std::trunc(owed_);
  owed_ -= whole;
  placed.host_time = stamp;
  placed.output_frames = frames + static_cast<int>(whole);
  emitted_ += placed.output_frames;
  return placed;
}

}  // namespace audio
