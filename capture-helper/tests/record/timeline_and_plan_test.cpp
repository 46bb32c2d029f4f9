// The recording's arithmetic: the pause cut on the movie timeline, and what
// a configuration makes of a display (size, codec, bit rate).
#include <gtest/gtest.h>

#include "record/capture_plan.h"
#include "record/recording_timeline.h"

namespace record {
namespace {

constexpr HostTime kS = 1'000'000'000;

TEST(RecordingTimeline, PausesAreCutOutOfTheTimeline) {
  RecordingTimeline t;
  EXPECT_FALSE(t.movie_time(5 * kS));
  EXPECT_DOUBLE_EQ(t.recorded_duration(5 * kS), 0.0);
  t.set_start(100 * kS);
  EXPECT_FALSE(t.movie_time(99 * kS));  // before the first frame
  EXPECT_EQ(t.movie_time(103 * kS), 3 * kS);

  // Pause at movie time 10 s for 5 s: a frame 1 s after resuming lands at 11 s.
  t.open_pause(110 * kS);
  EXPECT_FALSE(t.movie_time(112 * kS));  // inside the open pause
  EXPECT_DOUBLE_EQ(t.recorded_duration(113 * kS), 10.0);  // ticks during a pause keep its start
  t.close_pause(115 * kS);
  EXPECT_FALSE(t.movie_time(112 * kS));  // inside the closed pause
  EXPECT_EQ(t.movie_time(116 * kS), 11 * kS);
  EXPECT_EQ(t.movie_time(109 * kS), 9 * kS);  // before the pause: no offset
  EXPECT_DOUBLE_EQ(t.recorded_duration(116 * kS), 11.0);

  // A second pause of 3 s: samples after it move back by 5 + 3 s.
  t.open_pause(120 * kS);
  t.close_pause(123 * kS);
  EXPECT_EQ(t.pause_offset(130 * kS), 8 * kS);
  EXPECT_EQ(t.movie_time(130 * kS), 22 * kS);
  EXPECT_EQ(t.closed_pause_total(), 8 * kS);
  EXPECT_EQ(t.pause_offset_before(1), 5 * kS);
  EXPECT_EQ(t.pause_offset_before(-1), 0);
}

TEST(RecordingTimeline, PausedAndResumedReportTheSameDuration) {
  RecordingTimeline t;
  t.set_start(0);
  t.open_pause(4 * kS);
  const double at_pause = t.recorded_duration(4 * kS);
  t.close_pause(9 * kS);
  EXPECT_DOUBLE_EQ(t.recorded_duration(9 * kS), at_pause);
  // Opening twice or closing what is not open changes nothing.
  t.close_pause(10 * kS);
  t.open_pause(12 * kS);
  t.open_pause(13 * kS);
  EXPECT_EQ(t.pauses().size(), 2u);
  EXPECT_EQ(t.pauses().back().start, 12 * kS);
}

RecordConfig config(std::optional<CaptureRect> rect = std::nullopt) {
  RecordConfig c;
  c.output = "x.mov";
  c.rect = rect;
  return c;
}

TEST(CapturePlan, FrameRateAndOutputScaleAreClamped) {
  RecordConfig c = config();
  EXPECT_EQ(clamp_fps(c), 60);
  const std::pair<std::int64_t, int> fps[] = {{0, 1}, {-5, 1}, {1, 1}, {120, 120}, {500, 120}, {30, 30}};
  for (const auto& [given, used] : fps) {
    c.fps = given;
    EXPECT_EQ(clamp_fps(c), used) << given;
  }
  EXPECT_DOUBLE_EQ(clamp_output_scale(c), 1.0);
  const std::pair<double, double> scales[] = {{0.1, 0.25}, {0.25, 0.25}, {0.5, 0.5}, {1.0, 1.0}, {3.0, 1.0}};
  for (const auto& [given, used] : scales) {
    c.output_scale = given;
    EXPECT_DOUBLE_EQ(clamp_output_scale(c), used) << given;
  }
}

TEST(CapturePlan, BitRateFollowsTheQualityAndIsClamped) {
  const struct {
    const char* quality;
    int w, h, fps;
    VideoCodec codec;
    std::int64_t bitrate;
  } cases[] = {
      {"standard", 1920, 1080, 60, VideoCodec::h264, 5'598'719},  // 0.045 × … in floating point, truncated
      {"standard", 1920, 1080, 30, VideoCodec::h264, 3'000'000},  // 2,799,360 raised to the floor
      {"high", 1920, 1080, 60, VideoCodec::h264, 9'953'280},
      {"whatever", 1920, 1080, 60, VideoCodec::h264, 9'953'280},
      {"ultra", 3840, 2160, 60, VideoCodec::hevc, 45'287'424},
      {"ultra", 7680, 4320, 120, VideoCodec::h264, 160'000'000},  // capped
  };
  for (const auto& k : cases)
    EXPECT_EQ(video_bitrate(std::string(k.quality), k.w, k.h, k.fps, k.codec), k.bitrate) << k.quality << k.w;
  EXPECT_EQ(video_bitrate(std::nullopt, 1920, 1080, 60, VideoCodec::h264), 9'953'280);  // absent = high
}

TEST(CapturePlan, SizesAreFlooredToEvenAndLargeH264BecomesHevc) {
  RecordConfig c = config();
  const struct {
    double w, h, scale;
    std::optional<std::string> codec;
    int out_w, out_h;
    VideoCodec out_codec;
  } cases[] = {
      {3840, 2160, 1.0, std::nullopt, 3840, 2160, VideoCodec::h264},  // 1920×1080 points at scale 2
      {5120, 2880, 1.0, std::nullopt, 5120, 2880, VideoCodec::hevc},  // above 4096: HEVC
      {4097, 100, 1.0, "h264", 4096, 100, VideoCodec::hevc},          // switch decided before flooring
      {4096, 4096, 1.0, std::nullopt, 4096, 4096, VideoCodec::h264},
      {101.7, 51.3, 1.0, std::nullopt, 100, 50, VideoCodec::h264},
      {4, 4, 0.25, std::nullopt, 2, 2, VideoCodec::h264},  // 1 × 1 becomes 2 × 2
      {1920, 1080, 0.5, "hevc", 960, 540, VideoCodec::hevc},
  };
  for (const auto& k : cases) {
    c.output_scale = k.scale;
    c.codec = k.codec;
    const EncodedSize s = encoded_size(c, k.w, k.h);
    EXPECT_EQ(s.width, k.out_w) << k.w;
    EXPECT_EQ(s.height, k.out_h) << k.h;
    EXPECT_EQ(s.codec, k.out_codec) << k.w;
  }
}

TEST(CapturePlan, RegionsAreClippedToTheDisplay) {
  const DisplayGeometry display{PixelRect{1920, 0, 1280, 720}, 1.0};  // a second monitor
  PlanError error;

  auto whole = plan_display_capture(config(), display, &error);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->source.x, 1920);
  EXPECT_EQ(whole->width, 1280);
  EXPECT_EQ(whole->height, 720);

  auto part = plan_display_capture(config(CaptureRect{1200, 700, 200, 100}), display, &error);
  ASSERT_TRUE(part);  // clipped to 80 × 20
  EXPECT_EQ(part->source.x, 1920 + 1200);
  EXPECT_EQ(part->source.y, 700);
  EXPECT_EQ(part->width, 80);
  EXPECT_EQ(part->height, 20);

  const CaptureRect refused[] = {{2000, 0, 100, 100}, {0, 0, 3.9, 100}, {-10, -10, 11.2, 50}, {0, 718, 100, 100}};
  for (const auto& r : refused) {
    EXPECT_FALSE(plan_display_capture(config(r), display, &error)) << r.x << "," << r.y;
    EXPECT_EQ(error, PlanError::rect_too_small);
  }
  EXPECT_TRUE(plan_display_capture(config(CaptureRect{0, 0, 4, 4}), display, &error));

  // Logical points at scale 2: the region is twice as many pixels.
  const DisplayGeometry hidpi{PixelRect{0, 0, 3840, 2160}, 2.0};
  auto sharp = plan_display_capture(config(CaptureRect{100, 100, 400, 300}), hidpi, &error);
  ASSERT_TRUE(sharp);
  EXPECT_EQ(sharp->source.x, 200);
  EXPECT_EQ(sharp->source.width, 800);
  EXPECT_EQ(sharp->width, 800);
  EXPECT_EQ(sharp->height, 600);
}

TEST(CapturePlan, OddSourcesAreCutNotScaledAtFullSize) {
  const DisplayGeometry odd{PixelRect{0, 0, 1366, 767}, 1.0};
  PlanError error;
  auto plan = plan_display_capture(config(), odd, &error);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->width, 1366);
  EXPECT_EQ(plan->height, 766);
  EXPECT_EQ(plan->source.height, 766);  // the last row is left out
  RecordConfig half = config();
  half.output_scale = 0.5;
  plan = plan_display_capture(half, odd, &error);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->source.height, 767);  // scaled: the whole source
  EXPECT_EQ(plan->height, 382);
}

}  // namespace
}  // namespace record
