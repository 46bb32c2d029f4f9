#pragma once
// The movie's timeline: the host time of the first frame and the pauses, on
// the monotonic clock in nanoseconds. A sample captured at host time t lies
// at t - start - offset(t) on the movie timeline, where offset(t) is the
// total length of the pauses that ended no later than t; samples inside a
// pause have no place on it. The paused spans are thereby cut out of every
// track alike.
//
// Thread-safety: none; the recorder guards its timeline with a lock.

#include <cstdint>
#include <optional>
#include <vector>

namespace record {

using HostTime = std::int64_t;  // nanoseconds on CLOCK_MONOTONIC

// Now on the clock that grabs, audio blocks and control words are stamped with.
HostTime host_now();

struct Pause {
  HostTime start = 0;
  std::optional<HostTime> end;
};

class RecordingTimeline {
 public:
  bool started() const { return start_.has_value(); }
  HostTime start() const { return *start_; }
  void set_start(HostTime t) { start_ = t; }

  const std::vector<Pause>& pauses() const { return pauses_; }
  bool pause_open() const { return !pauses_.empty() && !pauses_.back().end; }
  // Opens a pause at `t`; nothing when one is open already.
  void open_pause(HostTime t);
  // Closes the open pause at `t`; nothing when none is open.
  void close_pause(HostTime t);

  // Total length of the pauses that ended no later than `t`; nothing when
  // `t` lies inside a pause (an open one, or one that ends after `t`).
  std::optional<HostTime> pause_offset(HostTime t) const;
  // Total length of the closed pauses among the first `n` entries.
  HostTime pause_offset_before(long n) const;
  // Total length of all closed pauses.
  HostTime closed_pause_total() const { return pause_offset_before(static_cast<long>(pauses_.size())); }

  // Where host time `t` lies on the movie timeline, in nanoseconds; nothing
  // before the start or inside a pause. May be negative only for t < start,
  // which gives nothing.
  std::optional<HostTime> movie_time(HostTime t) const;

  // Seconds recorded up to `now`, pauses excluded; a pause that is open
  // counts up to its start. 0 before the start.
  double recorded_duration(HostTime now) const;

 private:
  std::optional<HostTime> start_;
  std::vector<Pause> pauses_;
};

}  // namespace record
