#pragma once
// The clock of one sound capture: places each block on the monotonic clock
// so that the track stays continuous (no click) and in step with the
// picture, although the sound card's clock runs at its own rate and the
// server's latency figure is read with scheduling jitter.
//
// A block is stamped where the previous one ended: the stamps never jump.
// The server's figure only steers: its error against the stamps, smoothed
// over about half a second, is absorbed by giving a block a few samples more
// or fewer (the encoder resamples it to `output_frames`), at most 0.5 % of
// its length, so a card running 0.1 % fast or slow is followed within about
// a millisecond. Only an error beyond 40 ms that persists for half a second
// of blocks (samples lost in the server, a suspended source) moves the
// stamps at once; a single late reading never does.
//
// Pure; one instance per capture, used by its capture thread.
#include <cstdint>
#include <optional>

namespace audio {

struct BlockPlacement {
  std::int64_t host_time = 0;  // CLOCK_MONOTONIC nanoseconds of the block's first sample
  int output_frames = 0;       // the block's length on the track after drift correction
  bool reanchored = false;     // the stamps jumped to the server's figure
};

class BlockClock {
 public:
  static constexpr std::int64_t kReanchorError = 40'000'000;  // ns
  static constexpr int kReanchorBlocks = 50;
  static constexpr double kMaxCorrection = 0.005;  // of a block's length

  explicit BlockClock(int rate) : rate_(rate) {}

  // A block of `frames` samples per channel; `measured` is the server's view
  // of when its first sample was taken, nothing when the server could not
  // say.
  BlockPlacement place(int frames, std::optional<std::int64_t> measured);

  // The smoothed error of the stamps against the server's figure, ns.
  double error() const { return error_; }

 private:
  std::int64_t stamp_of(std::int64_t output_index) const {
    return anchor_ + output_index * 1'000'000'000 / rate_;
  }

  const int rate_;
  bool anchored_ = false;
  std::int64_t anchor_ = 0;   // host time of output sample 0
  std::int64_t emitted_ = 0;  // output samples since the anchor
  double error_ = 0;          // smoothed (measured − stamp), ns
  double owed_ = 0;           // correction samples not yet given to a block
  int off_blocks_ = 0;        // consecutive blocks beyond kReanchorError, one sign
  std::int64_t off_least_ = 0;  // the smallest of those errors (the least jittered)
};

}  // namespace audio
