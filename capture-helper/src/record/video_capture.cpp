/*
 * A capture thread turns a picture source into numbered frames on the encoder's queue. Each round
 * reads the clock's schedule, sleeps until the tick, lets the change detector choose between
 * skipping, repeating and grabbing, and queues the result with the tick number as its pts. The
 * first grab the clock accepts opens the session as tick 0. The last queued picture and its pts
 * are shared with the finishing step under deliver_lock_, and sealing ends that hand-over.
 */
#include "record/video_capture.h"

#include <pthread.h>

#include <chrono>

#include "record/fragment_progress.h"
#include "record/frame_pool.h"
#include "record/frame_queue.h"

namespace record {
namespace {

std::chrono::steady_clock::time_point as_steady(HostTime t) {
  // steady_clock is CLOCK_MONOTONIC, the clock HostTime counts on.
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(t));
}

}  // namespace

VideoCapture::VideoCapture(VideoCaptureParts parts, int width, int height, int fps, int burst_length,
                           const FragmentProgress* progress, FramePool* pool, FrameQueue* queue,
                           VideoClock* clock)
    : parts_(std::move(parts)),
      converter_(parts_.source_width, parts_.source_height, width, height, pool->format()),
      detector_(fps, burst_length, keep_alive_ticks(fps)),
      fps_(fps),
      progress_(progress),
      pool_(pool),
      queue_(queue),
      clock_(clock) {}

VideoCapture::~VideoCapture() {
  request_stop();
  if (thread_.joinable()) thread_.join();
}

// The callbacks are stored before the thread starts because the thread reads them without a lock;
// both are called on the capture thread.
void VideoCapture::start(std::function<void(const std::string&)> on_lost, std::function<void()> on_finished) {
  on_lost_ = std::move(on_lost);
  on_finished_ = std::move(on_finished);
  thread_ = std::thread([this] { run(); });
  pthread_setname_np(thread_.native_handle(), "qelvar.video");
}

void VideoCapture::request_stop() {
  {
    // Setting the flag under the lock keeps the wake-up from falling between the sleeper's check
    // and its wait.
    std::lock_guard<std::mutex> hold(stop_lock_);
    stop_.store(true);
  }
  stop_wake_.notify_all();
}

// Lets the thread go without waiting for it. It still uses this object's members, so the object
// has to outlive it.
void VideoCapture::abandon() {
  request_stop();
  if (thread_.joinable()) thread_.detach();
}

// Returns false once a stop is requested, and returns at once when the due time has passed.
bool VideoCapture::sleep_until(HostTime due) {
  std::unique_lock<std::mutex> hold(stop_lock_);
  stop_wake_.wait_until(hold, as_steady(due), [this] { return stop_.load(); });
  return !stop_.load();
}

// The time is stamped before the grab, so a slow grab does not shift it. On false, lost_ tells a
// source that is gone from one that merely gave no picture this time.
bool VideoCapture::grab(HostTime* grabbed_at) {
  *grabbed_at = host_now();
  const x11::GrabResult result = parts_.source->grab(&picture_);
  if (result == x11::GrabResult::lost) {
    lost_ = true;
    return false;
  }
  if (result != x11::GrabResult::picture) return false;
  if (parts_.cursor) parts_.cursor->draw(picture_);
  return true;
}

bool VideoCapture::deliver(std::int64_t pts, bool end_fragment) {
  FramePtr frame = pool_->acquire();
  if (!frame) {
    dropped_.fetch_add(1);
    return false;
  }
  converter_.convert(picture_.pixels, picture_.stride, picture_.width, picture_.height, frame.get());
  frame->pts = pts;
  frame->color_primaries = kMovieColorPrimaries;
  frame->color_trc = kMovieColorTransfer;
  frame->colorspace = kMovieColorSpace;
  frame->color_range = kMovieColorRange;
  // A second reference (not a copy) stays for repeating the last picture.
  FramePtr keep(av_frame_clone(frame.get()));
  // The slow conversion is done before taking the lock. The seal check, the push and the record of
  // the last picture share one hold, so seal() sees a picture and pts that match the queue.
  std::lock_guard<std::mutex> hold(deliver_lock_);
  if (sealed_) return false;
  if (!queue_->try_push(std::move(frame), end_fragment)) {
    dropped_.fetch_add(1);
    return false;
  }
  frames_.fetch_add(1);
  last_pts_ = pts;
  if (keep) last_frame_ = std::move(keep);
  return true;
}

// The clone shares the pixels of the last picture but carries its own pts, so a repeat costs no
// conversion and no pool frame.
FramePtr repeat_picture(const AVFrame* last, std::int64_t pts) {
  FramePtr frame(av_frame_clone(last));
  if (!frame) return nullptr;
  frame->pts = pts;
  frame->pict_type = AV_PICTURE_TYPE_P;
  return frame;
}

bool VideoCapture::deliver_repeat(std::int64_t pts, bool end_fragment) {
  std::lock_guard<std::mutex> hold(deliver_lock_);
  if (sealed_ || !last_frame_) return false;
  FramePtr frame = repeat_picture(last_frame_.get(), pts);
  if (!frame) return false;
  if (!queue_->try_push(std::move(frame), end_fragment)) {
    dropped_.fetch_add(1);
    return false;
  }
  frames_.fetch_add(1);
  last_pts_ = pts;
  return true;
}

// After this neither deliver function queues anything, even if the capture thread is still
// running, so the caller can append closing pictures from pts + 1 on. The frame is empty when no
// picture was queued.
VideoCapture::Delivered VideoCapture::seal() {
  std::lock_guard<std::mutex> hold(deliver_lock_);
  sealed_ = true;
  Delivered d;
  if (last_frame_) d.frame.reset(av_frame_clone(last_frame_.get()));
  d.pts = last_pts_;
  return d;
}

void VideoCapture::run() {
  const std::int64_t second = 1'000'000'000;
  const HostTime interval = second / fps_;
  auto tick_time = [&](const VideoClock::Schedule& s, std::int64_t n) {
    // Multiplying before dividing keeps rounding from adding up: at 30 fps tick 3 is at
    // 100,000,000 ns, while three intervals make 99,999,999.
    return s.start + s.pause_total + n * second / fps_;
  };
  HostTime next_due = host_now();
  std::int64_t n = 0;  // the next frame's pts once recording
  bool started = false;
  while (!stop_.load()) {
    const VideoClock::Schedule s = clock_->schedule();
    if (s.phase == VideoClock::Phase::ended) break;
    if (s.phase == VideoClock::Phase::paused) {
      // The tick number stands still during a pause; pause_total moves the later ticks back.
      if (!sleep_until(host_now() + interval)) break;
      continue;
    }
    HostTime due = next_due;
    if (started) {
      due = tick_time(s, n);
      const HostTime now = host_now();
      if (now > due + interval) {  // late: skip to the tick now due
        // At 30 fps with start 0, tick 10 is due at 333 ms; if it is already 500 ms, n becomes 15.
        // The numbers passed over leave a gap in the pts and are not counted as dropped.
        n = (now - s.start - s.pause_total) * fps_ / second;
        due = tick_time(s, n);
      }
    }
    if (!sleep_until(due)) break;
    ChangeDetector::Step step;  // before the start: the first picture, nothing more
    if (started) {
      // changed? — asked of the source and the pointer without grabbing.
      const x11::GrabResult polled = parts_.source->poll();
      if (polled == x11::GrabResult::lost) {
        lost_ = true;
        break;
      }
      bool changed = polled == x11::GrabResult::picture;
      if (parts_.cursor && parts_.cursor->poll(picture_)) changed = true;
      step = detector_.decide(n, changed, progress_->covered());
      if (step.action == ChangeDetector::Action::skip) {
        ++n;
        continue;
      }
      if (!queue_->has_room()) {  // the encoder is behind: drop before any work
        dropped_.fetch_add(1);
        detector_.missed();
        ++n;
        continue;
      }
      if (step.action == ChangeDetector::Action::repeat) {
        // A repeat has no grab time, so the clock is asked about the present moment.
        if (clock_->accepts(host_now())) {
          if (deliver_repeat(n, step.end_fragment))
            detector_.delivered(n);
          else
            detector_.missed();
        }
        ++n;
        continue;
      }
    }
    HostTime grabbed_at = 0;
    if (!grab(&grabbed_at)) {
      if (lost_) break;
      if (started) {
        detector_.missed();
        ++n;
      } else {
        // Before the session starts there are no ticks to count, so the next try is simply one
        // interval later.
        next_due = due + interval;
      }
      continue;
    }
    if (!started) {
      // The grab time is offered as the start of the movie; when it is refused, this picture is
      // thrown away and a new one is grabbed an interval later.
      if (!clock_->begin_session(grabbed_at)) {
        next_due = due + interval;
        continue;
      }
      started = true;
      n = 0;
    } else if (!clock_->accepts(grabbed_at)) {
      // The schedule was read before the sleep and the grab, so the clock is asked again with the
      // time of the grab itself.
      detector_.missed();
      ++n;
      continue;
    }
    if (deliver(n, step.end_fragment))
      detector_.delivered(n);
    else
      detector_.missed();
    ++n;
  }
  // The loss is reported before the end. The recorder answers the first with a stop and the second
  // by queueing finalize(), which does nothing unless the state is already stopping.
  if (lost_ && on_lost_) on_lost_(parts_.source->lost_reason());
  if (on_finished_) on_finished_();
}

}  // namespace record
