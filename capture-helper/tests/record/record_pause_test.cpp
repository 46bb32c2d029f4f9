// Pause and resume cut the paused span out of every track: the movie is as
// much shorter than the wall time as the pause lasted, and no frame grabbed
// during the pause is in it (the painter's time code says when each frame
// was grabbed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "media_checks.h"
#include "recording_session.h"

namespace rectest {
namespace {

TEST(RecordPause, APauseOfTwoSecondsIsCutFromPictureAndSound) {
  Painter painter;
  warm_up_sound();
  Tone speakers("speakers", 440);
  const std::string path = scratch_folder() + "/paused.mov";
  Json config = light_config(path);
  config["systemAudio"] = true;
  RecordingSession s(config);
  ASSERT_TRUE(s.wait_for("started")) << s.error_output();
  const std::int64_t started_at = *s.arrival("started");

  std::this_thread::sleep_for(1500ms);
  const std::uint32_t pause_code = time_code_now();
  s.send("pause");
  const auto paused = s.wait_for("paused", 2s);
  ASSERT_TRUE(paused);
  std::this_thread::sleep_for(2000ms);
  const std::uint32_t resume_code = time_code_now();
  s.send("resume");
  const auto resumed = s.wait_for("resumed", 2s);
  ASSERT_TRUE(resumed);
  std::this_thread::sleep_for(1500ms);
  const std::int64_t stop_at = monotonic_ns();
  s.send("stop");
  ASSERT_EQ(s.wait_exit(), 0) << s.error_output();
  const auto stopped = s.wait_for("stopped", 0ms);
  ASSERT_TRUE(stopped);

  const double wall = static_cast<double>(stop_at - started_at) / 1e9;
  const double pause_length = static_cast<std::int32_t>(resume_code - pause_code) / 1000.0;
  const double duration = (*stopped)["duration"];
  EXPECT_NEAR(duration, wall - pause_length, 0.3);
  EXPECT_NEAR((*paused)["duration"].get<double>(), 1.5, 0.3);
  EXPECT_NEAR((*paused)["duration"].get<double>(), (*resumed)["duration"].get<double>(), 0.02);

  const Json probed = probe(path);
  const auto video = streams_of(probed, "video");
  const auto audio = streams_of(probed, "audio");
  ASSERT_EQ(video.size(), 1u);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_NEAR(number(video[0], "duration"), duration, 0.05);
  EXPECT_NEAR(number(audio[0], "duration"), duration, 0.1);  // the sound is cut alike
  EXPECT_NEAR(number(probed["format"], "duration"), wall - pause_length, 0.3);
  const auto volume = mean_volume_db(path, 0);
  ASSERT_TRUE(volume);
  EXPECT_GT(*volume, -30.0);

  // No frame from inside the pause (allowing for the time the words take to
  // reach the recorder), and frames on both sides of it.
  const auto codes = frame_time_codes(path);
  ASSERT_GT(codes.size(), 60u);
  int before = 0, inside = 0, after = 0;
  for (std::uint32_t c : codes) {
    const auto since_pause = static_cast<std::int32_t>(c - pause_code);
    const auto since_resume = static_cast<std::int32_t>(c - resume_code);
    if (since_pause < 40)
      ++before;
    else if (since_resume < -40)
      ++inside;
    else
      ++after;
  }
  EXPECT_EQ(inside, 0) << "frames grabbed during the pause";
  EXPECT_NEAR(before, 45, 5);
  EXPECT_NEAR(after, 45, 5);
  // The cut leaves no hole: frame times jump once, by the pause's length.
  int jumps = 0;
  for (size_t i = 1; i < codes.size(); ++i)
    if (static_cast<std::int32_t>(codes[i] - codes[i - 1]) > 500) ++jumps;
  EXPECT_EQ(jumps, 1);
}

TEST(RecordPause, StopWhilePausedEndsWhereThePauseBegan) {
  Painter painter;
  const std::string path = scratch_folder() + "/stopped-paused.mov";
  RecordingSession s(light_config(path));
  ASSERT_TRUE(s.wait_for("started")) << s.error_output();
  std::this_thread::sleep_for(1000ms);
  s.send("pause");
  const auto paused = s.wait_for("paused", 2s);
  ASSERT_TRUE(paused);
  std::this_thread::sleep_for(1000ms);
  s.send("stop");
  ASSERT_EQ(s.wait_exit(), 0);
  const auto stopped = s.wait_for("stopped", 0ms);
  ASSERT_TRUE(stopped);
  EXPECT_NEAR((*stopped)["duration"].get<double>(), (*paused)["duration"].get<double>(), 1.0 / 30 + 0.001);
  EXPECT_NEAR(number(streams_of(probe(path), "video").at(0), "duration"), (*stopped)["duration"].get<double>(), 0.05);
}

}  // namespace
}  // namespace rectest
