#include "record/recorder.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "record/audio_encode_thread.h"
#include "record/event_writer.h"
#include "record/frame_pool.h"
#include "record/frame_queue.h"
#include "record/movie_muxer.h"
#include "record/recorder_audio_track.h"
#include "record/video_encoder.h"

namespace record {

using namespace std::chrono_literals;

float block_peak(const float* samples, int count) {
  float peak = 0;
  for (int i = 0; i < count; i += 4) peak = std::max(peak, std::fabs(samples[i]));
  return std::min(peak, 1.0f);
}

Recorder::Recorder(RecordConfig config) : cfg_(std::move(config)), fps_(clamp_fps(cfg_)) {}

// The recorder lives as long as the process, which ends from its writer
// queue; nothing is torn down here but what the members own.
Recorder::~Recorder() = default;

Recorder::State Recorder::state() const {
  std::lock_guard<std::mutex> hold(clock_lock_);
  return state_;
}

void Recorder::start() {
  writer_.post([this] { setup(); });
}

void Recorder::pause() {
  writer_.post([this] { do_pause(); });
}

void Recorder::resume() {
  writer_.post([this] { do_resume(); });
}

void Recorder::cancel() {
  writer_.post([this] { cancelled_ = true; });
}

void Recorder::stop(const std::string& reason) {
  stop_requested_.store(true);
  writer_.post([this, reason] { do_stop(reason); });
}

// ---- the clock, for the capture thread ----

VideoClock::Schedule Recorder::schedule() {
  std::lock_guard<std::mutex> hold(clock_lock_);
  Schedule s;
  switch (state_) {
    case State::preparing: s.phase = Phase::preparing; break;
    case State::recording: s.phase = Phase::recording; break;
    case State::paused: s.phase = Phase::paused; break;
    default: s.phase = Phase::ended; break;
  }
  if (timeline_.started()) {
    s.start = timeline_.start();
    s.pause_total = timeline_.closed_pause_total();
  }
  return s;
}

bool Recorder::begin_session(HostTime t) {
  std::promise<bool> answer;
  std::future<bool> result = answer.get_future();
  writer_.post([this, t, &answer] { answer.set_value(start_session(t)); });
  return result.get();
}

bool Recorder::accepts(HostTime t) {
  std::lock_guard<std::mutex> hold(clock_lock_);
  return state_ == State::recording && timeline_.movie_time(t).has_value();
}

bool Recorder::start_session(HostTime t) {
  {
    std::lock_guard<std::mutex> hold(clock_lock_);
    if (state_ != State::preparing || !muxer_) return false;
    timeline_.set_start(t);
    state_ = State::recording;
  }
  emit("started", {{"width", plan_.width},
                   {"height", plan_.height},
                   {"fps", fps_},
                   {"codec", codec_name(plan_.codec)},
                   {"bitrate", plan_.bitrate},
                   {"systemAudio", system_ != nullptr},
                   {"microphone", mic_ != nullptr}});
  return true;
}

// ---- control steps (writer queue) ----

void Recorder::do_pause() {
  const HostTime now = host_now();
  double duration;
  {
    std::lock_guard<std::mutex> hold(clock_lock_);
    if (state_ != State::recording) return;
    timeline_.open_pause(now);
    state_ = State::paused;
    duration = timeline_.recorded_duration(now);
  }
  emit("paused", {{"duration", duration}});
}

void Recorder::do_resume() {
  const HostTime now = host_now();
  double duration;
  {
    std::lock_guard<std::mutex> hold(clock_lock_);
    if (state_ != State::paused || !timeline_.pause_open()) return;
    timeline_.close_pause(now);
    state_ = State::recording;
    duration = timeline_.recorded_duration(now);
  }
  emit("resumed", {{"duration", duration}});
}

void Recorder::tick(std::chrono::steady_clock::time_point due) {
  if (!ticking_) return;
  double duration = 0;
  bool paused = false;
  bool live = false;
  {
    std::lock_guard<std::mutex> hold(clock_lock_);
    live = state_ == State::recording || state_ == State::paused;
    if (live) {
      duration = timeline_.recorded_duration(host_now());
      paused = state_ == State::paused;
    }
  }
  if (live) {
    emit("tick", {{"duration", duration},
                  {"paused", paused},
                  {"frames", capture_ ? capture_->frames() : 0},
                  {"micLevel", mic_level_},
                  {"systemLevel", system_level_}});
    mic_level_ *= 0.6f;
    system_level_ *= 0.6f;
    const auto movie_time = static_cast<std::int64_t>(duration * 1e9);
    for (AudioTrack* track : {system_.get(), mic_.get()})
      if (track) keep_track_up(*track, movie_time);
  }
  // The next tick keeps to the 0.25 s grid; a late one does not bunch up.
  auto next = due + 250ms;
  const auto now = std::chrono::steady_clock::now();
  if (next < now) next = now + 250ms;
  writer_.post_at(next, [this, next] { tick(next); });
}

// A track that nothing feeds gets its silence here; without packets on
// every track the movie's fragments would pile up in memory. A capture that
// has ended feeds nothing more; one that has delivered nothing for a while
// is stalled in the server, and gets silence up to that while ago, so that
// its blocks still fit if it wakes up.
void Recorder::keep_track_up(AudioTrack& track, std::int64_t movie_time) {
  if (!track.encoder || !audio_encoding_) return;
  std::int64_t until = movie_time;
  if (track.capture && !track.capture->ended()) {
    const HostTime silent_for = host_now() - track.capture->delivered_until();
    if (silent_for < kSoundStall) return;
    until -= kSoundStall;
  }
  audio_encoding_->keep_up(track.feed, until);
}

void Recorder::handle_writer_failure(int error) {
  const State s = state();
  if (s == State::stopping || s == State::finished) return;
  emit("warning", {{"code", "writer_error"}, {"message", "写入文件出错：" + av_error_text(error)}});
  stop("writer_error");
}

// ---- the audio path (audio threads) ----

void Recorder::on_audio_block(AudioTrack& track, const audio::AudioBlock& block) {
  const float peak = block_peak(block.samples, block.frames * block.channels);
  const bool mic = track.is_mic;
  writer_.post([this, peak, mic] {
    float& level = mic ? mic_level_ : system_level_;
    level = std::max(peak, 0.85f * level);
  });

  std::optional<HostTime> place;
  HostTime end = -1;
  {
    std::lock_guard<std::mutex> hold(clock_lock_);
    if (state_ == State::preparing || state_ == State::finished || !timeline_.started()) return;
    if (state_ == State::stopping) end = end_movie_;
    if (block.host_time < timeline_.start())
      place = block.host_time - timeline_.start();  // partly before the start: the encoder cuts it
    else
      place = timeline_.movie_time(block.host_time);  // nothing inside a pause
  }
  if (!place) return;
  audio_encoding_->push_block(track.feed, block.samples, block.frames, block.channels, block.output_frames, *place,
                              end);
}

}  // namespace record
