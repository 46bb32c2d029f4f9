/*
 * Turns host clock times into movie times by taking off the start and the pauses that came before.
 * Opening a pause appends to one list and closing completes its last entry, so no more than that
 * entry is open. The lookups walk the list from the front and count on callers passing rising
 * times.
 */
#include "record/recording_timeline.h"

#include <time.h>

namespace record {

HostTime host_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<HostTime>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void RecordingTimeline::open_pause(HostTime t) {
  if (pause_open()) return;
  pauses_.push_back(Pause{t, std::nullopt});
}

void RecordingTimeline::close_pause(HostTime t) {
  if (!pause_open()) return;
  // An end before the start is raised to the start, so no pause has a negative length.
  pauses_.back().end = t < pauses_.back().start ? pauses_.back().start : t;
}

std::optional<HostTime> RecordingTimeline::pause_offset(HostTime t) const {
  HostTime total = 0;
  for (const Pause& p : pauses_) {
    if (p.start > t) break;
    // With pauses 10–14 and 20–25, t = 22 gives nothing and t = 25 gives 4 + 5 = 9.
    if (!p.end || *p.end > t) return std::nullopt;
    total += *p.end - p.start;
  }
  return total;
}

HostTime RecordingTimeline::pause_offset_before(long n) const {
  HostTime total = 0;
  for (long i = 0; i < n && i < static_cast<long>(pauses_.size()); ++i) {
    const Pause& p = pauses_[static_cast<size_t>(i)];
    if (p.end) total += *p.end - p.start;
  }
  return total;
}

std::optional<HostTime> RecordingTimeline::movie_time(HostTime t) const {
  if (!start_ || t < *start_) return std::nullopt;
  const auto offset = pause_offset(t);
  if (!offset) return std::nullopt;
  return t - *start_ - *offset;
}

double RecordingTimeline::recorded_duration(HostTime now) const {
  if (!start_) return 0;
  const HostTime reference = pause_open() ? pauses_.back().start : now;
  HostTime offset;
  // The start of an open pause lies inside that pause, so the lookup gives nothing and the earlier
  // pauses are summed instead.
  if (auto o = pause_offset(reference))
    offset = *o;
  else
    offset = pause_offset_before(static_cast<long>(pauses_.size()) - 1);
  const HostTime d = reference - offset - *start_;
  return d > 0 ? static_cast<double>(d) / 1e9 : 0.0;
}

}  // namespace record
