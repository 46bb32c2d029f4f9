#include "record/change_detector.h"

#include <algorithm>

namespace record {
namespace {

// Ticks the encoder may take to end a fragment after the picture that asks
// for it, and the slack left besides for a kill that comes at a bad moment.
int answer_lag(int fps) { return std::max(1, fps / 10); }

// The burst begins this long after the tick the file reaches: so that the
// fragment ends before its 2 s are up, and a kill just before the next end
// loses less than 2.5 s (the burst's first picture is what the end covers).
int offset_for(int fps, int burst_length) {
  const int lag = answer_lag(fps);
  const int loss_limit = fps * 5 / 2 - 2 * lag;
  return std::max(0, std::min(2 * fps - lag, loss_limit - (burst_length - 1)));
}

}  // namespace

int keep_alive_ticks(int fps) { return std::max(1, fps / 2); }

ChangeDetector::ChangeDetector(int fps, int burst_length, int keep_alive)
    : burst_length_(std::max(1, burst_length)),
      burst_offset_(offset_for(std::max(1, fps), burst_length_)),
      answer_wait_(std::max(2, std::max(1, fps) / 4)),
      keep_alive_(std::max(0, keep_alive)),
      opening_(burst_length_) {}

ChangeDetector::Step ChangeDetector::decide(std::int64_t pts, bool changed, std::int64_t covered) {
  // An end asked for shows as the file reaching further; one that does not
  // show in time (the encoder is behind, or could not end it) is asked again.
  if (awaiting_ && (covered > covered_when_asked_ || pts - asked_at_ >= answer_wait_)) awaiting_ = false;
  const std::int64_t reach = awaiting_ ? std::max(covered, expected_) : covered;
  last_in_burst_ = pts - reach >= burst_offset_;
  last_covered_ = covered;
  if (!last_in_burst_) {
    burst_.clear();
    burst_repeated_ = false;
  }
  Step s;
  if (force_grab_ || changed)
    s.action = Action::grab;
  else if (last_in_burst_ || opening_ > 0 || (keep_alive_ > 0 && pts - last_delivered_ >= keep_alive_))
    s.action = Action::repeat;
  if (last_in_burst_ && s.action != Action::skip)
    s.end_fragment = static_cast<int>(burst_.size()) + 1 >= burst_length_ &&
                     (burst_repeated_ || s.action == Action::repeat);
  last_ = s;
  return s;
}

void ChangeDetector::delivered(std::int64_t pts) {
  force_grab_ = false;
  last_delivered_ = pts;
  if (opening_ > 0) --opening_;
  if (!last_in_burst_) return;
  burst_.push_back(pts);
  while (static_cast<int>(burst_.size()) > burst_length_) burst_.pop_front();
  if (last_.action == Action::repeat) burst_repeated_ = true;
  if (!last_.end_fragment) return;
  // Every picture before the burst's first is out of the encoder: the end
  // covers up to there.
  awaiting_ = true;
  asked_at_ = pts;
  covered_when_asked_ = last_covered_;
  expected_ = burst_.front();
  burst_.clear();
  burst_repeated_ = false;
}

}  // namespace record
