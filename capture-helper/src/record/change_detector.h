#pragma once
// The "changed?" stage of the video path, between the tick and the grab:
// for each tick of the frame clock it decides whether to grab and convert a
// new picture (something changed on screen, or the pointer moved or changed
// over the recorded area), to hand the encoder the last picture again, or to
// do nothing (the movie's frame rate is variable: the last picture simply
// lasts longer).
//
// A picture is handed over again
//   - on the ticks right after a new picture, as many as the encoder holds
//     back, so that a change reaches the file within the encoder's half
//     second even when the screen then stands still;
//   - at least every `keep_alive_ticks` (half a second) otherwise, so that
//     the movie's fragments keep coming on a still screen.
// A grab that yields nothing or a picture the encoder could not take makes
// the next tick grab again.
//
// Thread-safety: one detector belongs to the capture thread.

#include <cstdint>

namespace record {

class ChangeDetector {
 public:
  ChangeDetector(int keep_alive_ticks, int drain_frames);

  enum class Action { grab, repeat, skip };
  // `pts` is the tick's (1/fps units, increasing); `changed` what the source
  // and the pointer report.
  Action decide(std::int64_t pts, bool changed) const;
  // A picture went to the encoder at `pts`: a new one (`fresh`) or a repeat.
  void delivered(std::int64_t pts, bool fresh);
  // The tick's grab or hand-over failed.
  void missed() { force_grab_ = true; }

 private:
  const int keep_alive_ticks_;
  const int drain_frames_;
  std::int64_t last_pts_ = -1;
  int drain_left_ = 0;
  bool force_grab_ = true;
};

// Ticks between keep-alive pictures: half a second, at least every tick.
int keep_alive_ticks(int fps);

}  // namespace record
