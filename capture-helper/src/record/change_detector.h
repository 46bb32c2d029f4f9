#pragma once
// The "changed?" stage of the video path, between the tick and the grab:
// for each tick of the frame clock it decides whether to grab and convert a
// new picture (something changed on screen, or the pointer moved or changed
// over the recorded area), to hand the encoder the last picture again, or to
// do nothing (the movie's frame rate is variable: the last picture simply
// lasts longer).
//
// The encoder holds back its last `held_frames` pictures, whatever their
// times: the movie written so far reaches only to the time of the oldest of
// the pictures held back. So that a recording killed outright loses at most
// `lag_ticks` (half a second) beyond the fragment under way, the last
// picture is handed over again whenever the movie would otherwise trail the
// tick by `lag_ticks` − 1 or more, less a tenth of the lag for the slack of
// the fragment's end (a fragment ends at the first picture after its 2 s,
// and the movie's decode order lags its pictures). On a still screen that is
// about `held_frames` pictures every half second; after a change the same rule
// brings the change into the file within half a second. Without any picture
// held back a repeat comes about every `lag_ticks`, so that fragments keep
// coming.
// A grab that yields nothing or a picture the encoder could not take makes
// the next tick grab again.
//
// Thread-safety: one detector belongs to the capture thread.

#include <cstdint>
#include <deque>

namespace record {

class ChangeDetector {
 public:
  ChangeDetector(int lag_ticks, int held_frames);

  enum class Action { grab, repeat, skip };
  // `pts` is the tick's (1/fps units, increasing); `changed` what the source
  // and the pointer report.
  Action decide(std::int64_t pts, bool changed) const;
  // A picture (new or repeated) went to the encoder at `pts`.
  void delivered(std::int64_t pts);
  // The tick's grab or hand-over failed.
  void missed() { force_grab_ = true; }

 private:
  // The tick up to which the movie written so far reaches; false when it
  // does not reach anywhere yet.
  bool written_until(std::int64_t* tick) const;

  const int trail_limit_;  // ticks
  const int held_frames_;
  std::deque<std::int64_t> recent_;  // the pts of the latest pictures handed over, oldest first
  bool force_grab_ = true;
};

// The ticks the written movie may trail the recording by: half a second, at
// least one tick.
int keep_alive_ticks(int fps);

}  // namespace record
