// The encoder ends the movie's fragments: at its key frames in motion, and
// after a marked burst on a still screen, where the burst pushes every
// picture before it into the file. Real x264 and the real muxer, the file
// read while it is still being written (as a kill would leave it). And the
// movie's decoding reaches its last picture however the last pictures are
// spaced, so that a remux timing packets by their decoding keeps the whole
// length.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "media_checks.h"
#include "record/change_detector.h"
#include "record/frame_queue.h"
#include "record/movie_muxer.h"
#include "record/video_capture.h"
#include "record/video_encoder.h"
#include "recording_session.h"

namespace record {
namespace {

using namespace std::chrono_literals;

constexpr int kFps = 60;

// A grey picture with a light square `at` pixels from the left.
FramePtr grey_picture(int at, std::int64_t pts, AVPixelFormat format = AV_PIX_FMT_NV12) {
  const bool planar = format == AV_PIX_FMT_YUV420P;
  FramePtr f(av_frame_alloc());
  f->format = format;
  f->width = 320;
  f->height = 240;
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  for (int y = 0; y < 240; ++y) {
    std::uint8_t* row = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
    std::memset(row, 100, 320);
    if (y >= 100 && y < 132) std::memset(row + at % 288, 200, 32);
  }
  for (int y = 0; y < 120; ++y) {
    std::memset(f->data[1] + static_cast<std::ptrdiff_t>(y) * f->linesize[1], 128, planar ? 160 : 320);
    if (planar) std::memset(f->data[2] + static_cast<std::ptrdiff_t>(y) * f->linesize[2], 128, 160);
  }
  f->pts = pts;
  return f;
}

class EncoderFragments : public ::testing::Test {
 protected:
  void SetUp() override {
    av_log_set_level(AV_LOG_ERROR);
    path_ = rectest::scratch_folder() + "/fragments.mov";
    std::string error;
    encoder_ = VideoEncoder::open(VideoEncoderSettings{VideoCodec::h264, 320, 240, kFps, 2'000'000, true}, &error);
    ASSERT_TRUE(encoder_) << error;
    muxer_ = std::make_unique<MovieMuxer>(path_);
    ASSERT_TRUE(muxer_->open(&error)) << error;
    ASSERT_EQ(muxer_->add_stream(encoder_->context()), 0);
    ASSERT_TRUE(muxer_->start(&error)) << error;
    encoder_->start(&queue_, muxer_.get(), 0, [this](int) { failed_ = true; }, [this](int) { failed_ = true; });
  }
  void TearDown() override {
    queue_.close();
    if (encoder_) encoder_->join();
    std::string error;
    if (muxer_) muxer_->finish(&error);
    std::filesystem::remove_all(std::filesystem::path(path_).parent_path());
  }

  void send(int at, std::int64_t pts, bool end_fragment = false) {
    ASSERT_TRUE(queue_.try_push(grey_picture(at, pts), end_fragment));
  }
  // Waits (bounded) until the fragments reach `tick`; what they reach then.
  std::int64_t covered_once(std::int64_t tick) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (encoder_->progress()->covered() < tick && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);  // anything further it would end now
    return encoder_->progress()->covered();
  }
  // The pictures of the file as it stands, as ffmpeg reads it.
  std::vector<double> file_frame_times() {
    const std::string copy = path_ + ".killed.mov";
    std::filesystem::copy_file(path_, copy, std::filesystem::copy_options::overwrite_existing);
    return rectest::frame_times(copy);
  }

  std::string path_;
  FrameQueue queue_{100000};
  std::unique_ptr<VideoEncoder> encoder_;
  std::unique_ptr<MovieMuxer> muxer_;
  std::atomic<bool> failed_{false};
};

TEST_F(EncoderFragments, InMotionAFragmentEndsAtEachKeyFrame) {
  // 5 s of motion: key frames at 0, 2 s and 4 s.
  for (int n = 0; n < 5 * kFps; ++n) send(n, n);
  // Each fragment ends where the next key frame begins, nowhere else.
  EXPECT_EQ(covered_once(4 * kFps), 4 * kFps);
  const auto times = file_frame_times();
  ASSERT_EQ(times.size(), static_cast<size_t>(4 * kFps));
  EXPECT_NEAR(times.back(), (4.0 * kFps - 1) / kFps, 1e-3);
  EXPECT_FALSE(failed_);
}

TEST_F(EncoderFragments, OnAStillScreenTheBurstBringsEveryPictureBeforeItIntoTheFile) {
  const ChangeDetector detector(
      kFps, pictures_to_write_out(VideoCodec::h264, encoder_tuning(VideoCodec::h264, 320, 240, kFps)), 0);
  const int burst = detector.burst_length();
  // The opening burst, a change on its own, then 2 s of nothing: all of it
  // waits in the encoder, nothing is in the file.
  for (int n = 0; n < burst; ++n) send(0, n);
  send(100, 50);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(encoder_->progress()->covered(), 0);
  // The burst before the fragment is due, its last picture marked.
  const std::int64_t first = 50 + detector.burst_offset();
  for (int i = 0; i < burst; ++i) send(100, first + i, i == burst - 1);
  const std::int64_t covered = covered_once(first);
  EXPECT_GE(covered, first);
  EXPECT_LT(covered, first + burst);
  // A reader of the file as it stands finds the change and the burst's first
  // pictures.
  const auto times = file_frame_times();
  ASSERT_GE(times.size(), static_cast<size_t>(burst + 2));
  EXPECT_NEAR(times[static_cast<size_t>(burst)], 50.0 / kFps, 1e-3);
  EXPECT_GE(times.back(), static_cast<double>(first) / kFps - 1e-3);
  EXPECT_FALSE(failed_);
}


// Pictures by tick: "a-b" for each tick from a to b, "r" before either for
// the last picture handed over again (a burst, a keep-alive, the closing
// ticks), as the capture hands them over.
std::vector<std::pair<std::int64_t, bool>> ticks_of(const std::string& spec) {
  std::vector<std::pair<std::int64_t, bool>> ticks;
  std::size_t at = 0;
  while (at < spec.size()) {
    std::size_t end = spec.find(',', at);
    if (end == std::string::npos) end = spec.size();
    std::string part = spec.substr(at, end - at);
    const bool repeat = part[0] == 'r';
    if (repeat) part.erase(0, 1);
    const std::size_t dash = part.find('-');
    const std::int64_t first = std::stoll(part.substr(0, dash));
    const std::int64_t last = dash == std::string::npos ? first : std::stoll(part.substr(dash + 1));
    for (std::int64_t n = first; n <= last; ++n) ticks.emplace_back(n, repeat);
    at = end + 1;
  }
  return ticks;
}

// Movies ending every way a capture can end them, remuxed the way the
// program finishes a recording. (The raw HEVC movie may run up to two
// frames long: x265's last decode times come within its reordering of the
// end, and its movie ends where they do.) At 60 fps the H.264 encoder
// reorders one B-frame; at 30 fps it takes none.
void check_endings(VideoCodec codec, int fps = kFps) {
  av_log_set_level(AV_LOG_ERROR);
  const bool h264 = codec == VideoCodec::h264;
  const std::string folder = rectest::scratch_folder();
  const struct {
    const char* what;
    const char* ticks;
  } cases[] = {
      {"motion to the end", "0-149"},
      {"changes on every other tick", "0,2,4,6,8,10,12,14,16,18,20,22,24,26,28,30"},
      {"a single picture", "0"},
      {"a keep-alive on the last tick after a burst", "0,r1-12,r100-112,r140"},
      {"a keep-alive on the last tick after a change", "0,r1-12,50,r80"},
      {"two keep-alives on the last ticks", "0,r1-12,r140,r141"},
      {"a change on the last tick after blinks", "0,r1-12,40,72,104"},
      {"closing ticks after a change", "0,r1-12,40,72,r102-104"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ticks = ticks_of(c.ticks);
    const std::string path = folder + "/ending.mov";
    std::string error;
    auto encoder = VideoEncoder::open(VideoEncoderSettings{codec, 320, 240, fps, 2'000'000, h264}, &error);
    ASSERT_TRUE(encoder) << error;
    MovieMuxer muxer(path);
    ASSERT_TRUE(muxer.open(&error)) << error;
    ASSERT_EQ(muxer.add_stream(encoder->context()), 0);
    ASSERT_TRUE(muxer.start(&error)) << error;
    FrameQueue queue(100000);
    std::atomic<bool> failed{false};
    encoder->start(&queue, &muxer, 0, [&](int) { failed = true; }, [&](int) { failed = true; });
    FramePtr last;
    int at = 0;
    for (const auto& [pts, repeat] : ticks) {
      FramePtr f = repeat && last ? repeat_picture(last.get(), pts)
                                  : grey_picture(at += 7, pts, h264 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P);
      ASSERT_TRUE(f);
      last.reset(av_frame_clone(f.get()));
      ASSERT_TRUE(queue.try_push(std::move(f), false));
    }
    queue.close();
    encoder->join();
    ASSERT_TRUE(muxer.finish(&error)) << error;
    EXPECT_FALSE(failed);

    const double length = static_cast<double>(ticks.back().first + 1) / fps;
    const double raw = rectest::number(rectest::streams_of(rectest::probe(path), "video").at(0), "duration");
    if (h264) {
      EXPECT_NEAR(raw, length, 1e-3);
    } else {
      EXPECT_GE(raw, length - 1e-3);
      EXPECT_LE(raw, length + 2.0 / fps + 1e-3);
    }
    // Remuxed the way the program finishes a recording: the MP4's packets are
    // timed from their decode times, the last one a frame long.
    const std::string mp4 = folder + "/ending.mp4";
    const auto r = test_support::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-c", "copy", mp4});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto remuxed = rectest::probe(mp4);
    ASSERT_EQ(rectest::streams_of(remuxed, "video").size(), 1u);
    EXPECT_NEAR(rectest::number(rectest::streams_of(remuxed, "video")[0], "duration"), length, 1e-3);
    EXPECT_EQ(rectest::frame_times(mp4).size(), ticks.size());
  }
  std::filesystem::remove_all(folder);
}

TEST(EncoderEnding, WhateverTheLastPicturesARemuxOfAnH264MovieKeepsTheWholeLength) { check_endings(VideoCodec::h264); }

TEST(EncoderEnding, WithoutBFramesARemuxOfAnH264MovieKeepsTheWholeLength) { check_endings(VideoCodec::h264, 30); }

TEST(EncoderEnding, WhateverTheLastPicturesARemuxOfAnHevcMovieKeepsTheWholeLength) { check_endings(VideoCodec::hevc); }

}  // namespace
}  // namespace record
