#include "record/change_detector.h"

#include <algorithm>

namespace record {

int keep_alive_ticks(int fps) { return std::max(1, fps / 2); }

ChangeDetector::ChangeDetector(int lag_ticks, int held_frames)
    : trail_limit_(std::max(0, std::max(1, lag_ticks) - 1 - std::max(1, lag_ticks) / 10)),
      held_frames_(std::max(0, held_frames)) {}

bool ChangeDetector::written_until(std::int64_t* tick) const {
  if (recent_.empty()) return false;
  // Nothing held back: the last picture is written, and lasts a tick.
  if (held_frames_ == 0) {
    *tick = recent_.back() + 1;
    return true;
  }
  // The pictures before the held ones are written; the last of them lasts
  // until the oldest held one.
  if (recent_.size() < static_cast<size_t>(held_frames_) + 1) return false;
  *tick = recent_[recent_.size() - static_cast<size_t>(held_frames_)];
  return true;
}

ChangeDetector::Action ChangeDetector::decide(std::int64_t pts, bool changed) const {
  if (force_grab_ || changed || recent_.empty()) return Action::grab;
  std::int64_t written = 0;
  if (!written_until(&written) || pts - written >= trail_limit_) return Action::repeat;
  return Action::skip;
}

void ChangeDetector::delivered(std::int64_t pts) {
  force_grab_ = false;
  recent_.push_back(pts);
  while (recent_.size() > static_cast<size_t>(held_frames_) + 1) recent_.pop_front();
}

}  // namespace record
