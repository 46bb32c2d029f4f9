// The recorder's set-up: from the configuration to a running capture.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "audio/pulse_sources.h"
#include "record/audio_encode_thread.h"
#include "record/event_writer.h"
#include "record/frame_pool.h"
#include "record/frame_queue.h"
#include "record/movie_muxer.h"
#include "record/recorder.h"
#include "record/recorder_audio_track.h"
#include "record/video_encoder.h"
#include "x11/composite_window.h"
#include "x11/grab_screen.h"
#include "x11/monitors.h"
#include "x11/window_list.h"

namespace record {
namespace {

// Pictures waiting for the encoder: 0.4 s of them, 8 to 12. A key frame
// holds the encoder up (270 to 350 ms at 4K30): a shorter queue drops
// pictures at key frames, and a longer one would only take memory while an
// encoder too slow for the frame rate drops them anyway.
size_t queue_depth(int fps) { return static_cast<size_t>(std::clamp(fps * 2 / 5, 8, 12)); }
constexpr std::int64_t kSystemAudioBitrate = 192'000;
constexpr std::int64_t kMicBitrate = 128'000;
// The ring between the sound captures and the audio encoder thread: 4 s of
// both tracks, so a disk that stalls that long loses no sound.
constexpr std::size_t kAudioRingSamples = 4 * 48'000 * 3;

std::string error_text(const std::error_code& ec) { return ec.message(); }

// The display to record: the one with `displayId`, else the primary one
// (when no id is given), else the first.
const x11::Monitor* choose_monitor(const std::vector<x11::Monitor>& monitors, const std::optional<std::uint32_t>& id) {
  if (monitors.empty()) return nullptr;
  if (id) {
    for (const auto& m : monitors)
      if (m.id == *id) return &m;
    return &monitors.front();
  }
  for (const auto& m : monitors)
    if (m.primary) return &m;
  return &monitors.front();
}

// The microphone source: the configured one when it exists, else the
// default source; empty when there is neither.
std::optional<std::string> choose_microphone(const audio::SourceListing& listing, const std::optional<std::string>& wanted) {
  if (wanted && !wanted->empty())
    for (const auto& s : listing.sources)
      if (s.name == *wanted) return s.name;
  for (const auto& s : listing.sources)
    if (s.is_default) return s.name;
  return std::nullopt;
}

}  // namespace

void Recorder::fail(const char* code, const std::string& message) {
  emit("error", {{"code", code}, {"message", message}});
  _exit(1);
}

void Recorder::setup() {
  if (state() != State::preparing) return;  // a stop got here first

  // Screen access means an X display that opens.
  std::unique_ptr<x11::XDisplay> display = x11::XDisplay::open();
  if (!display) fail("permission_denied", "没有屏幕录制权限");

  VideoCaptureParts parts;
  std::string error;
  if (cfg_.window_id) {
    const auto window = x11::find_window(display->get(), *cfg_.window_id);
    if (!window) {
      if (display->lost()) fail("content_error", "无法读取屏幕信息：与 X 服务器的连接已断开");
      fail("window_not_found", "要录制的窗口已关闭");
    }
    // The window as the window list shows it: with the manager's frame.
    auto source = x11::CompositeWindow::create(display->get(), window->id, window->frame, &error);
    if (!source) {
      if (error == "要录制的窗口已关闭") fail("window_not_found", error);
      fail("start_failed", "启动录制失败：" + error);
    }
    plan_ = plan_window_capture(cfg_, source->width(), source->height());
    // The planned source size: an odd size trimmed to the movie's even one
    // is taken pixel for pixel, not scaled.
    parts.source_width = plan_.source.width;
    parts.source_height = plan_.source.height;
    parts.source = std::move(source);
  } else {
    const auto monitors = x11::list_monitors(display->get());
    if (monitors.empty() && display->lost()) fail("content_error", "无法读取屏幕信息：与 X 服务器的连接已断开");
    const x11::Monitor* monitor = choose_monitor(monitors, cfg_.display_id);
    if (!monitor) fail("display_not_found", "找不到要录制的显示器");
    PlanError plan_error = PlanError::none;
    const DisplayGeometry geometry{PixelRect{monitor->x, monitor->y, monitor->width, monitor->height},
                                   monitor->scale};
    const auto plan = plan_display_capture(cfg_, geometry, &plan_error);
    if (!plan) fail("rect_too_small", "录制区域太小");
    plan_ = *plan;
    auto source = x11::ScreenGrab::create(display->get(), monitor->id, plan_.source.x, plan_.source.y,
                                          plan_.source.width, plan_.source.height, &error);
    if (!source) fail("start_failed", "启动录制失败：" + error);
    parts.source_width = plan_.source.width;
    parts.source_height = plan_.source.height;
    parts.source = std::move(source);
  }
  // `excludePids` is accepted but not used: without a compositor, X11 has no
  // way to leave some applications' windows out of a picture of the screen.
  if (cfg_.show_cursor.value_or(true)) parts.cursor = x11::CursorCompositor::create(display->get());
  parts.display = std::move(display);

  // The movie file: an old file there goes, missing folders are made. Only
  // a file (or a link, not what it points to) is ever removed: a folder or
  // a device at the path refuses the recording.
  const std::filesystem::path output(cfg_.output);
  std::error_code ec;
  const auto existing = std::filesystem::symlink_status(output, ec);
  if (std::filesystem::exists(existing)) {
    if (!std::filesystem::is_regular_file(existing) && !std::filesystem::is_symlink(existing))
      fail("start_failed", fmt::format("启动录制失败：{} 不是普通文件", cfg_.output));
    std::filesystem::remove(output, ec);
  }
  if (output.has_parent_path()) {
    ec.clear();
    std::filesystem::create_directories(output.parent_path(), ec);
    if (ec) fail("start_failed", fmt::format("启动录制失败：无法创建文件夹 {}（{}）", output.parent_path().string(), error_text(ec)));
  }

  // Sound: opened before the clock starts, so that the first blocks are
  // there when the first frame is. Each wait for the sound server is
  // bounded and gives way to a stop.
  auto give_up = [this] { return stop_requested_.load(); };
  // Without a sound server (or with one that does not answer) the picture
  // is still recorded, without that track, as for a missing microphone.
  std::string system_warning;
  if (cfg_.system_audio.value_or(false)) {
    auto capture = audio::AudioCapture::open(audio::kDefaultMonitor, 2, "系统声音", &error,
                                             audio::AudioCapture::kOpenLimit, give_up);
    if (capture) {
      system_ = std::make_unique<AudioTrack>();
      system_->capture = std::move(capture);
    } else {
      system_warning = "无法录制系统声音（" + error + "），本次只录画面";
    }
  }
  if (stop_requested_.load()) return;  // the stop step, queued behind us, ends it
  // The microphone may be used whenever a sound server answers.
  const char* mic_warning = nullptr;
  if (cfg_.microphone.value_or(false)) {
    const audio::SourceListing listing = audio::list_pulse_sources();
    if (!listing.server_answered) {
      mic_warning = "mic_denied";
    } else {
      mic_ = std::make_unique<AudioTrack>();
      mic_->is_mic = true;
      if (const auto device = choose_microphone(listing, cfg_.mic_device_id)) {
        mic_->capture =
            audio::AudioCapture::open(*device, 1, "麦克风", &error, audio::AudioCapture::kOpenLimit, give_up);
        if (!mic_->capture) mic_warning = "mic_unavailable";
      } else {
        mic_warning = "mic_unavailable";
      }
    }
  }

  if (stop_requested_.load()) return;

  // The writer: encoders, tracks in the order video, system sound, microphone.
  auto remove_output = [&] {
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
  };
  muxer_ = std::make_unique<MovieMuxer>(cfg_.output);
  if (!muxer_->open(&error)) fail("start_failed", "启动录制失败：" + error);
  // NV12 where the encoder takes it: x264 keeps its pictures so, and spares
  // a pass over every frame.
  const bool nv12 = codec_takes_nv12(plan_.codec);
  VideoEncoderSettings video{plan_.codec, plan_.width, plan_.height, fps_, plan_.bitrate, nv12};
  video_encoder_ = VideoEncoder::open(video, &error);
  if (!video_encoder_) fail("start_failed", "启动录制失败：" + error);
  if (muxer_->add_stream(video_encoder_->context()) < 0) fail("start_failed", "启动录制失败：无法创建视频轨道");
  for (AudioTrack* track : {system_.get(), mic_.get()}) {
    if (!track) continue;
    track->encoder = AudioEncoder::open(track->is_mic ? 1 : 2, track->is_mic ? kMicBitrate : kSystemAudioBitrate, &error);
    if (!track->encoder) fail("start_failed", "启动录制失败：" + error);
    track->index = muxer_->add_stream(track->encoder->context());
    if (track->index < 0) fail("start_failed", "启动录制失败：无法创建音频轨道");
  }
  if (!muxer_->start(&error)) {
    remove_output();
    fail("start_failed", "启动录制失败：" + error);
  }

  pool_ = std::make_unique<FramePool>(plan_.width, plan_.height, nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P);
  queue_ = std::make_unique<FrameQueue>(queue_depth(fps_));
  auto on_write_failure = [this](int err) { writer_.post([this, err] { handle_writer_failure(err); }); };
  video_encoder_->start(queue_.get(), muxer_.get(), 0, on_write_failure, on_write_failure);
  std::vector<AudioEncoder*> audio_encoders;
  for (AudioTrack* track : {system_.get(), mic_.get()}) {
    if (!track) continue;
    track->encoder->bind(muxer_.get(), track->index, on_write_failure);
    track->feed = static_cast<int>(audio_encoders.size());
    audio_encoders.push_back(track->encoder.get());
  }
  audio_encoding_ = std::make_unique<AudioEncodeThread>(std::move(audio_encoders), kAudioRingSamples);
  audio_encoding_->start();

  if (!system_warning.empty())
    emit("warning", {{"code", "system_audio_unavailable"}, {"message", system_warning}});
  if (mic_warning) {
    emit("warning", {{"code", mic_warning},
                     {"message", std::string(mic_warning) == "mic_denied" ? "没有麦克风权限，本次不录麦克风"
                                                                          : "找不到可用的麦克风"}});
  }

  // Capture starts: sound first, then the screen.
  for (AudioTrack* track : {system_.get(), mic_.get()})
    if (track && track->capture)
      track->capture->start([this, track](const audio::AudioBlock& block) { on_audio_block(*track, block); });
  const int burst =
      pictures_to_write_out(plan_.codec, encoder_tuning(plan_.codec, plan_.width, plan_.height, fps_));
  capture_ = std::make_unique<VideoCapture>(std::move(parts), plan_.width, plan_.height, fps_, burst,
                                            video_encoder_->progress(), pool_.get(), queue_.get(), this);
  capture_->start(
      [this](const std::string& reason) {
        emit("warning", {{"code", "stream_stopped"}, {"message", reason}});
        stop("interrupted");
      },
      [this] {
        writer_.post([this] {
          capture_finished_ = true;
          finalize();
        });
      });

  ticking_ = true;
  const auto first_tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  writer_.post_at(first_tick, [this, first_tick] { tick(first_tick); });
  writer_.post_after(std::chrono::seconds(6), [this] {
    if (state() == State::preparing)
      emit("warning", {{"code", "no_frames"}, {"message", "暂未收到画面，请确认已授予屏幕录制权限"}});
  });
}

}  // namespace record
