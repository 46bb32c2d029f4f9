#pragma once
// How far the movie's fragments in the file reach: the tick (1/fps units)
// before which every picture handed to the encoder is in the file, so a
// recording killed now keeps the movie up to there.
//
// Thread-safety: the encoder thread alone advances it, each time it ends a
// fragment; the capture thread reads it. Lock-free.

#include <atomic>
#include <cstdint>

namespace record {

class FragmentProgress {
 public:
  std::int64_t covered() const { return covered_.load(std::memory_order_acquire); }
  // Only ever forward; one thread advances it.
  void advance(std::int64_t tick) {
    if (tick > covered_.load(std::memory_order_relaxed)) covered_.store(tick, std::memory_order_release);
  }

 private:
  std::atomic<std::int64_t> covered_{0};
};

}  // namespace record
