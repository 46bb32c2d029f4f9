#pragma once
// The "changed?" stage of the video path, between the tick and the grab:
// for each tick of the frame clock it decides whether to grab and convert a
// new picture (something changed on screen, or the pointer moved or changed
// over the recorded area), to hand the encoder the last picture again, or to
// do nothing (the movie's frame rate is variable: the last picture simply
// lasts longer). It also says when the fragment under way is to end.
//
// A recording killed outright keeps the fragments already in the file. The
// encoder side ends a fragment at each key frame and after 2 s of pictures
// (`FragmentProgress` tells how far the file reaches), which in motion keeps
// the file within 2.5 s of the recording. On a still screen no picture comes
// that could end one, and the encoder holds back its last pictures
// besides: so shortly before the fragment under way would trail by
// its 2 s, every tick hands over a picture (the last one again when nothing
// changed), a burst just long enough to push every earlier picture out of
// the encoder, and the last of the burst asks for the fragment to end. A
// burst after a still spell is where the spell's pictures reach the file.
// Between bursts the still picture is handed over again only every half
// second, so that no picture of the movie stands longer than that (players
// seek and scrub by its pictures). A burst on a screen that changes on every
// tick asks for nothing: its key frames end its fragments.
//
// The movie opens with a burst as well: the encoder takes its decoding delay
// from the times of its first pictures, and a first picture left alone for
// seconds would start the movie's decode times, and so the length readers
// take from them, that many seconds early.
//
// A grab that yields nothing or a picture the encoder could not take makes
// the next tick grab again.
//
// Thread-safety: one detector belongs to the capture thread.

#include <cstdint>
#include <deque>

namespace record {

class ChangeDetector {
 public:
  // `burst_length`: how many pictures must follow one before the encoder
  // has written it (pictures_to_write_out); `keep_alive`: the ticks a still
  // picture may stand before it is handed over again (0: as long as the
  // bursts let it; recordings use keep_alive_ticks).
  ChangeDetector(int fps, int burst_length, int keep_alive);

  enum class Action { grab, repeat, skip };
  struct Step {
    Action action = Action::skip;
    bool end_fragment = false;  // the fragment ends once this picture is encoded
  };
  // Once per tick. `pts` is the tick's (1/fps units, increasing); `changed`
  // what the source and the pointer report; `covered` the tick up to which
  // the fragments in the file hold every picture.
  Step decide(std::int64_t pts, bool changed, std::int64_t covered);
  // The picture of the tick just decided (new or repeated) went to the
  // encoder at `pts`.
  void delivered(std::int64_t pts);
  // The tick's grab or hand-over failed.
  void missed() { force_grab_ = true; }

  int burst_length() const { return burst_length_; }
  // How far behind the tick the file may reach before a burst begins.
  int burst_offset() const { return burst_offset_; }

 private:
  const int burst_length_;
  const int burst_offset_;  // ticks
  const int answer_wait_;   // ticks an asked-for end may take to show in `covered`
  const int keep_alive_;    // ticks a still picture stands at most before it is handed over again

  bool force_grab_ = true;
  std::int64_t last_delivered_ = 0;  // pts of the last picture handed over
  int opening_;                    // pictures the opening burst still hands over
  Step last_;                      // the step of the tick being decided
  bool last_in_burst_ = false;     // that tick was part of a burst
  std::int64_t last_covered_ = 0;  // and the file reached this far then
  std::deque<std::int64_t> burst_;  // pts of the burst's latest pictures, oldest first
  bool burst_repeated_ = false;     // the burst repeated a picture (the screen stood still)
  // An end asked for and not yet seen: what it will cover.
  bool awaiting_ = false;
  std::int64_t asked_at_ = 0;
  std::int64_t covered_when_asked_ = 0;
  std::int64_t expected_ = 0;
};

// Half a second in ticks, at least one.
int keep_alive_ticks(int fps);

}  // namespace record
