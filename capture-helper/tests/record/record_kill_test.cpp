// A recording is never lost: killed outright, the raw movie still probes and
// remuxes with everything up to its last complete fragment.
#include <signal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "media_checks.h"
#include "recording_session.h"

namespace rectest {
namespace {

TEST(RecordKill, SigkillAfterSixSecondsLeavesAtLeastFourSeconds) {
  Painter painter("", true);
  warm_up_sound();
  Tone speakers("speakers", 440);
  const std::string dir = scratch_folder();
  const std::string raw = dir + "/killed.mov";
  Json config = light_config(raw);
  config["rect"] = {{"x", 0.0}, {"y", 0.0}, {"width", 960.0}, {"height", 540.0}};
  config["systemAudio"] = true;
  config["microphone"] = true;
  RecordingSession s(config);
  ASSERT_TRUE(s.wait_for("started")) << s.error_output();
  std::this_thread::sleep_for(6s);
  s.signal(SIGKILL);
  EXPECT_EQ(s.wait_exit(), -1);
  EXPECT_EQ(s.final_event_count(), 0);

  const Json probed = probe(raw);
  ASSERT_TRUE(probed.is_object()) << "the raw movie does not probe";
  ASSERT_EQ(streams_of(probed, "video").size(), 1u);
  ASSERT_EQ(streams_of(probed, "audio").size(), 2u);

  const std::string remuxed = dir + "/remuxed.mp4";
  const auto r = test_support::run({"ffmpeg", "-nostdin", "-v", "error", "-i", raw, "-c", "copy", "-map", "0", remuxed});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json out = probe(remuxed);
  const auto video = streams_of(out, "video");
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(streams_of(out, "audio").size(), 2u);
  EXPECT_GE(number(video[0], "duration"), 4.0 - 1.0 / 30);
  EXPECT_GE(number(video[0], "nb_read_packets"), 4 * 30 - 1);
}

// Records 8 s with `config`, kills the helper and expects the movie that is
// left to reach within 2.5 s of the last frame recorded: the fragment under
// way (2 s) and the encoder's hold-back (at most half a second) are all a kill
// may lose.
void expect_a_kill_loses_at_most_two_and_a_half_seconds(const Json& config, int fps) {
  const std::string dir = scratch_folder();
  const std::string raw = dir + "/killed.mov";
  Json c = config;
  c["output"] = raw;
  c["fps"] = fps;
  RecordingSession s(c);
  ASSERT_TRUE(s.wait_for("started")) << s.error_output();
  const std::int64_t started = *s.arrival("started");
  std::this_thread::sleep_for(8s);
  // Counted in whole frames: a frame whose tick had not come yet when the
  // kill arrived was never recorded.
  const double recorded = std::floor((monotonic_ns() - started) / 1e9 * fps) / fps;
  s.signal(SIGKILL);
  EXPECT_EQ(s.wait_exit(), -1);

  const std::string remuxed = dir + "/remuxed.mp4";
  const auto r = test_support::run({"ffmpeg", "-nostdin", "-v", "error", "-i", raw, "-c", "copy", remuxed});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto video = streams_of(probe(remuxed), "video");
  ASSERT_EQ(video.size(), 1u);
  const auto times = frame_times(remuxed);
  ASSERT_FALSE(times.empty());
  // The kept movie reaches to its last frame's end.
  const double kept = times.back() + 1.0 / fps;
  EXPECT_GE(kept, recorded - 2.5) << "recorded " << recorded << " s, kept " << kept << " s";
}

// At low frame rates the encoder's own hold-back counts in seconds: it must
// stay within half a second.
TEST(RecordKill, SigkillAtLowFrameRatesLosesAtMostTwoAndAHalfSeconds) {
  Painter painter("", true);
  for (int fps : {5, 10}) {
    SCOPED_TRACE(fps);
    expect_a_kill_loses_at_most_two_and_a_half_seconds(light_config(""), fps);
  }
}

// On a still screen nothing comes that would end a fragment: the capture
// pushes what the encoder holds back out with a burst of repeats shortly
// before each fragment is due, and has the fragment ended after it. A kill
// loses no more there than on a moving screen, at every frame rate.
TEST(RecordKill, SigkillOnAStillScreenLosesAtMostTwoAndAHalfSeconds) {
  for (int fps : {60, 24, 10, 5}) {
    SCOPED_TRACE(fps);
    // The whole desktop, nothing moving on it.
    expect_a_kill_loses_at_most_two_and_a_half_seconds(Json{{"showCursor", false}}, fps);
  }
}

}  // namespace
}  // namespace rectest
