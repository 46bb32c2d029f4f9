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

// At low frame rates the encoder's own hold-back counts in seconds: it must
// stay within half a second, so that only the fragment under way (2 s) and
// that is lost.
TEST(RecordKill, SigkillAtLowFrameRatesLosesAtMostTwoAndAHalfSeconds) {
  Painter painter("", true);
  for (int fps : {5, 10}) {
    SCOPED_TRACE(fps);
    const std::string dir = scratch_folder();
    const std::string raw = dir + "/killed.mov";
    Json config = light_config(raw);
    config["fps"] = fps;
    RecordingSession s(config);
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
}

// On a still screen the pictures the encoder holds back are repeats of the
// last one, handed over often enough that they too span at most half a
// second: a kill loses no more there than on a moving screen.
TEST(RecordKill, SigkillOnAStillScreenLosesAtMostTwoAndAHalfSeconds) {
  for (int fps : {60, 24}) {
    SCOPED_TRACE(fps);
    const std::string dir = scratch_folder();
    const std::string raw = dir + "/killed.mov";
    // The whole desktop, nothing moving on it.
    RecordingSession s(Json{{"output", raw}, {"fps", fps}, {"showCursor", false}});
    ASSERT_TRUE(s.wait_for("started")) << s.error_output();
    const std::int64_t started = *s.arrival("started");
    std::this_thread::sleep_for(8s);
    const double recorded = std::floor((monotonic_ns() - started) / 1e9 * fps) / fps;
    s.signal(SIGKILL);
    EXPECT_EQ(s.wait_exit(), -1);

    const std::string remuxed = dir + "/remuxed.mp4";
    const auto r = test_support::run({"ffmpeg", "-nostdin", "-v", "error", "-i", raw, "-c", "copy", remuxed});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto times = frame_times(remuxed);
    ASSERT_FALSE(times.empty());
    const double kept = times.back() + 1.0 / fps;
    EXPECT_GE(kept, recorded - 2.5) << "recorded " << recorded << " s, kept " << kept << " s";
  }
}

}  // namespace
}  // namespace rectest
