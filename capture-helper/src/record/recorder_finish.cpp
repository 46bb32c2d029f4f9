// The recorder's end: the stop step and the finishing step, which keeps or
// discards the movie, sends the one final event and ends the process.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "record/audio_encode_thread.h"
#include "record/event_writer.h"
#include "record/frame_queue.h"
#include "record/movie_muxer.h"
#include "record/recorder.h"
#include "record/recorder_audio_track.h"
#include "record/video_encoder.h"

namespace record {

using namespace std::chrono_literals;

namespace {

// A capture that does not report its end in this time is finished without it.
constexpr auto kStopFallback = 3s;
// How long the finishing step waits for sound blocks up to the stop time.
constexpr auto kAudioCatchUp = 150ms;
// Draining the encoders and writing the movie's last fragment and index
// take well under a second on a working disk; a disk that hangs for longer
// than these gets the final event anyway.
constexpr auto kVideoDrainLimit = 10s;
constexpr auto kAudioDrainLimit = 5s;
constexpr auto kMuxerFinishLimit = 10s;

// Runs `work` on a thread of its own and waits at most `limit` for it; on
// time-out the thread is left behind (the process ends right after).
template <typename Result, typename Work>
std::optional<Result> run_bounded(std::chrono::milliseconds limit, Work work) {
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> result = promise->get_future();
  std::thread([promise, work = std::move(work)]() mutable { promise->set_value(work()); }).detach();
  if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return result.get();
}

[[noreturn]] void finish_failed(const std::string& error) {
  emit("error", {{"code", "finish_failed"}, {"message", "保存录制文件失败：" + (error.empty() ? "未知错误" : error)}});
  _exit(1);
}

}  // namespace

void Recorder::do_stop(const std::string& reason) {
  const HostTime now = host_now();
  State previous;
  {
    std::lock_guard<std::mutex> hold(clock_lock_);
    previous = state_;
    if (previous == State::stopping || previous == State::finished) return;
    // The pauses already closed are cut; a pause that is open ends the movie
    // where it began.
    const HostTime closed = timeline_.closed_pause_total();
    HostTime end = now;
    if (previous == State::paused && timeline_.pause_open()) {
      end = timeline_.pauses().back().start;
      timeline_.close_pause(now);
    }
    end_host_ = end;
    end_movie_ = timeline_.started() ? std::max<HostTime>(0, end - timeline_.start() - closed) : 0;
    state_ = State::stopping;
  }
  stop_reason_ = reason;
  ticking_ = false;
  stopped_while_preparing_ = previous == State::preparing;
  if (capture_ && !capture_finished_) {
    capture_->request_stop();  // its end queues the finishing step
    writer_.post_after(kStopFallback, [this] { finalize(); });
  } else {
    writer_.post([this] { finalize(); });
  }
}

void Recorder::finalize() {
  {
    std::lock_guard<std::mutex> hold(clock_lock_);
    if (state_ != State::stopping) return;
    state_ = State::finished;
  }
  if (!muxer_) {
    // The stop came before the movie writer existed: still one final event.
    if (cancelled_) {
      emit("cancelled");
      _exit(0);
    }
    emit("error", {{"code", "no_frames"}, {"message", "没有录到任何画面，请检查屏幕录制权限"}});
    _exit(1);
  }
  // A capture stuck in the server is left behind; its end no longer matters.
  if (capture_ && !capture_finished_) capture_->abandon();
  const std::int64_t frames = capture_ ? capture_->frames() : 0;
  bool started;
  {
    std::lock_guard<std::mutex> hold(clock_lock_);
    started = timeline_.started();
  }
  if (cancelled_ || stopped_while_preparing_ || !started || frames == 0) {
    for (AudioTrack* track : {system_.get(), mic_.get()})
      if (track && track->capture) track->capture->stop();
    // Nothing may reach the writer after this.
    if (audio_encoding_) audio_encoding_->discard(kAudioDrainLimit);
    // A hung disk does not hold the final event back.
    run_bounded<bool>(kMuxerFinishLimit, [this] {
      muxer_->abandon();
      std::error_code ignored;
      std::filesystem::remove(cfg_.output, ignored);
      return true;
    });
    if (cancelled_) {
      emit("cancelled");
      _exit(0);
    }
    emit("error", {{"code", "no_frames"}, {"message", "没有录到任何画面，请检查屏幕录制权限"}});
    _exit(1);
  }
  finish_and_exit();
}

void Recorder::finish_and_exit() {
  const std::int64_t second = 1'000'000'000;
  // The video runs to the end time: the last picture is shown again there,
  // so a still screen before the stop is not cut short, also when the
  // capture is stuck in the server and the fallback finishes without it.
  // It stands on each of the last few ticks: the encoder times a packet's
  // decoding from the picture two before it, and remuxers take the video
  // track's length from those times, which after a still spell would end
  // that long before the movie does.
  VideoCapture::Delivered last = capture_->seal();
  std::int64_t end_pts = (end_movie_ * fps_ + second / 2) / second;
  if (end_pts <= last.pts) end_pts = last.pts + 1;
  if (last.frame) {
    constexpr std::int64_t kClosingTicks = 3;
    for (std::int64_t pts = std::max(last.pts + 1, end_pts - kClosingTicks); pts < end_pts; ++pts) {
      FramePtr again = repeat_picture(last.frame.get(), pts);
      if (!again) break;
      queue_->push_always(std::move(again));
    }
  }
  queue_->close();
  if (!run_bounded<bool>(kVideoDrainLimit, [this] {
        video_encoder_->join();
        return true;
      }))
    finish_failed("写入视频超时");

  // Sound up to the stop is still on its way from the server.
  const HostTime end_ns = end_pts * second / fps_;
  const auto deadline = std::chrono::steady_clock::now() + kAudioCatchUp;
  for (AudioTrack* track : {system_.get(), mic_.get()}) {
    if (!track) continue;
    if (track->capture) {
      while (track->capture->delivered_until() < end_host_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
      // A capture stuck in the server is let go; what it still sends after
      // the end time is not written.
      track->capture->stop();
    }
  }
  if (audio_encoding_ && !audio_encoding_->finish(end_ns, kAudioDrainLimit)) finish_failed("写入声音超时");

  const auto finished = run_bounded<std::string>(kMuxerFinishLimit, [this] {
    std::string error;
    if (!muxer_->finish(&error) && error.empty()) error = "未知错误";
    return error;
  });
  if (!finished) finish_failed("写入文件超时");
  if (!finished->empty()) finish_failed(*finished);
  EventFields tracks = EventFields::array();
  if (system_) tracks.push_back(system_->encoder->got_samples() ? "system" : "system-silent");
  if (mic_) tracks.push_back(mic_->encoder->got_samples() ? "mic" : "mic-silent");
  emit("stopped", {{"path", cfg_.output},
                   {"duration", static_cast<double>(end_pts) / fps_},
                   {"width", plan_.width},
                   {"height", plan_.height},
                   {"fps", fps_},
                   {"frames", capture_->frames()},
                   {"dropped", capture_->dropped()},
                   {"codec", codec_name(plan_.codec)},
                   {"audioTracks", tracks},
                   {"reason", stop_reason_}});
  _exit(0);
}

}  // namespace record
