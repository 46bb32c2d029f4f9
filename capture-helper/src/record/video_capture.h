#pragma once
// The capture thread of the video path: changed? → grab → (pointer) →
// convert → queue.
//
// On a steady clock at the recording's frame rate it asks the source (XDamage)
// and the pointer whether anything changed; only then does it grab a picture,
// draw the pointer into it, convert it straight into a pooled YUV frame and
// hand that to the encoder's queue. An unchanged tick is neither grabbed nor
// encoded, except for the repeats the change detector asks for (the last
// frame again, a new reference, no copy) and its requests to end the movie's
// fragment, which go with a picture. Once recording, frame n is due at
// start + (closed pauses) + n/fps, so every frame lands on its own tick of
// the 1/fps time base and the pause cut leaves no hole; a grab that comes too
// late skips the ticks it missed. While paused nothing is grabbed. A full
// queue drops the picture (counted) before any conversion.
//
// Threads: `start` launches the capture thread, which owns the Display, the
// source, the pointer compositor and the converter until it ends; it calls
// the clock (thread-safe), reads the encoder's fragment progress
// (thread-safe) and, at its end, `on_finished`. `request_stop` and
// the counters and `seal` are callable from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "record/av_handles.h"
#include "record/change_detector.h"
#include "record/frame_converter.h"
#include "record/recording_timeline.h"
#include "x11/cursor_compositor.h"
#include "x11/grab_source.h"
#include "x11/x_display.h"

namespace record {

class FragmentProgress;
class FramePool;
class FrameQueue;

// The last picture handed over again at `pts` (a new reference to the same
// pixels). Repeats go to the encoder as P pictures: a repeat is never
// reordered behind the pictures after it, so the movie's decoding never
// lags far behind its last picture after a still spell.
FramePtr repeat_picture(const AVFrame* last, std::int64_t pts);

// What the capture needs to know of the recording; implemented by the
// recorder, every member thread-safe.
class VideoClock {
 public:
  enum class Phase { preparing, recording, paused, ended };
  struct Schedule {
    Phase phase = Phase::preparing;
    HostTime start = 0;        // host time of movie time 0 (recording/paused)
    HostTime pause_total = 0;  // length of the closed pauses
  };
  virtual ~VideoClock() = default;
  virtual Schedule schedule() = 0;
  // The first picture, grabbed at `t`: starts the movie there when the
  // recording is still preparing. Waits for the answer.
  virtual bool begin_session(HostTime t) = 0;
  // Whether a picture grabbed at `t` belongs in the movie (recording, and
  // `t` not inside a pause).
  virtual bool accepts(HostTime t) = 0;
};

struct VideoCaptureParts {
  std::unique_ptr<x11::XDisplay> display;
  std::unique_ptr<x11::GrabSource> source;
  std::unique_ptr<x11::CursorCompositor> cursor;  // empty: no pointer
  int source_width = 0;                           // picture size the movie size was planned for
  int source_height = 0;
};

class VideoCapture {
 public:
  // `burst_length`: how many pictures must follow one before the encoder
  // has written it; `progress`: how far its fragments in the file reach
  // (see ChangeDetector).
  VideoCapture(VideoCaptureParts parts, int width, int height, int fps, int burst_length,
               const FragmentProgress* progress, FramePool* pool, FrameQueue* queue, VideoClock* clock);
  ~VideoCapture();
  VideoCapture(const VideoCapture&) = delete;
  VideoCapture& operator=(const VideoCapture&) = delete;

  // `on_lost` is called (on the capture thread) when the source goes away,
  // just before the thread ends; `on_finished` when it ends, always last.
  void start(std::function<void(const std::string&)> on_lost, std::function<void()> on_finished);
  void request_stop();
  // Lets the thread go without waiting for it (it may be stuck in the server).
  void abandon();

  std::int64_t frames() const { return frames_.load(); }
  std::int64_t dropped() const { return dropped_.load(); }

  // Ends the hand-over: no picture reaches the encoder's queue after this,
  // even from a capture thread that is stuck in the server and comes back
  // later. Returns (a new reference to) the last picture handed over and its
  // pts (1/fps units; -1 and no picture when there was none).
  struct Delivered {
    FramePtr frame;
    std::int64_t pts = -1;
  };
  Delivered seal();

 private:
  void run();
  bool sleep_until(HostTime due);  // false when a stop was asked for
  // Grabs, draws the pointer; false when there is no picture.
  bool grab(HostTime* grabbed_at);
  // The picture just grabbed, or the last picture again; `end_fragment`
  // goes with it to the encoder.
  bool deliver(std::int64_t pts, bool end_fragment);
  bool deliver_repeat(std::int64_t pts, bool end_fragment);

  VideoCaptureParts parts_;
  FrameConverter converter_;
  ChangeDetector detector_;
  int fps_;
  const FragmentProgress* progress_;
  FramePool* pool_;
  FrameQueue* queue_;
  VideoClock* clock_;
  x11::GrabbedPicture picture_;

  std::function<void(const std::string&)> on_lost_;
  std::function<void()> on_finished_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex stop_lock_;
  std::condition_variable stop_wake_;
  std::atomic<std::int64_t> frames_{0};
  std::atomic<std::int64_t> dropped_{0};
  bool lost_ = false;
  std::mutex deliver_lock_;  // the hand-over and what it keeps
  bool sealed_ = false;
  FramePtr last_frame_;
  std::int64_t last_pts_ = -1;
};

}  // namespace record
