#include "record/change_detector.h"

#include <algorithm>

namespace record {

int keep_alive_ticks(int fps) { return std::max(1, fps / 2); }

ChangeDetector::ChangeDetector(int keep_alive_ticks, int drain_frames)
    : keep_alive_ticks_(std::max(1, keep_alive_ticks)), drain_frames_(std::max(0, drain_frames)) {}

ChangeDetector::Action ChangeDetector::decide(std::int64_t pts, bool changed) const {
  if (force_grab_ || changed || last_pts_ < 0) return Action::grab;
  if (drain_left_ > 0) return Action::repeat;
  if (pts - last_pts_ >= keep_alive_ticks_) return Action::repeat;
  return Action::skip;
}

void ChangeDetector::delivered(std::int64_t pts, bool fresh) {
  last_pts_ = pts;
  force_grab_ = false;
  if (fresh)
    drain_left_ = drain_frames_;
  else if (drain_left_ > 0)
    --drain_left_;
}

}  // namespace record
