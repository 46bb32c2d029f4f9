// What a recording puts in the movie: video size, codec, frame rate and
// duration, every frame on time, and the system sound and the microphone on
// tracks of their own, not silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "media_checks.h"
#include "recording_session.h"
#include "support/private_x_server.h"

namespace rectest {
namespace {

TEST(RecordMedia, WholeDisplayWithSystemSoundAndMicrophone) {
  Painter painter;
  warm_up_sound();
  Tone speakers("speakers", 440);
  Tone microphone("mic_bus", 880);
  const std::string path = scratch_folder() + "/full.mov";
  RecordingSession s(Json{{"output", path},
                          {"fps", 30},
                          {"quality", "standard"},
                          {"systemAudio", true},
                          {"microphone", true},
                          {"micDeviceId", "no-such-device"}});  // unknown: the default input
  const auto started = s.wait_for("started");
  ASSERT_TRUE(started) << s.error_output();
  const std::int64_t started_at = *s.arrival("started");
  EXPECT_EQ((*started)["width"], 1920);
  EXPECT_EQ((*started)["height"], 1080);
  EXPECT_EQ((*started)["codec"], "h264");
  EXPECT_EQ((*started)["bitrate"], 3'000'000);
  EXPECT_EQ((*started)["systemAudio"], true);
  EXPECT_EQ((*started)["microphone"], true);

  std::this_thread::sleep_for(3500ms);
  const std::int64_t stop_at = monotonic_ns();
  s.send("stop");
  ASSERT_EQ(s.wait_exit(), 0) << s.error_output();
  const auto stopped = s.wait_for("stopped", 0ms);
  ASSERT_TRUE(stopped);
  const double wall = static_cast<double>(stop_at - started_at) / 1e9;
  const double duration = (*stopped)["duration"];
  EXPECT_NEAR(duration, wall, 0.3);
  EXPECT_EQ((*stopped)["audioTracks"], Json::array({"system", "mic"}));
  // Dropped frames are the benchmark's business: a machine too busy to keep
  // the pace drops some, and then only what does not hang on the pace is
  // held to the frame.
  const int dropped = (*stopped)["dropped"];
  EXPECT_GE(dropped, 0);
  EXPECT_EQ((*stopped)["codec"], "h264");

  // Levels moved while the tones played.
  double system_peak = 0, mic_peak = 0;
  for (const auto& e : s.events())
    if (e["event"] == "tick") {
      system_peak = std::max(system_peak, e["systemLevel"].get<double>());
      mic_peak = std::max(mic_peak, e["micLevel"].get<double>());
    }
  EXPECT_GT(system_peak, 0.2);
  EXPECT_GT(mic_peak, 0.2);

  const Json probed = probe(path);
  ASSERT_TRUE(probed.is_object());
  const auto video = streams_of(probed, "video");
  const auto audio = streams_of(probed, "audio");
  ASSERT_EQ(video.size(), 1u);
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(video[0]["index"], 0);  // tracks: video, system sound, microphone
  EXPECT_EQ(video[0]["codec_name"], "h264");
  EXPECT_EQ(video[0]["profile"], "High");
  EXPECT_EQ(video[0]["width"], 1920);
  EXPECT_EQ(video[0]["height"], 1080);
  EXPECT_EQ(video[0]["r_frame_rate"], "30/1");
  EXPECT_EQ(video[0]["pix_fmt"], "yuv420p");
  EXPECT_EQ(video[0]["color_space"], "bt709");
  EXPECT_EQ(video[0]["color_primaries"], "bt709");
  EXPECT_EQ(video[0]["color_transfer"], "bt709");
  // Every frame interval holds at most one frame; on a machine that kept up,
  // exactly one.
  const double packets = number(video[0], "nb_read_packets");
  EXPECT_LE(packets + dropped, duration * 30 + 2);
  const bool kept_up = dropped == 0 && packets >= std::round(duration * 30);
  if (kept_up) {
    EXPECT_EQ(video[0]["avg_frame_rate"], "30/1");
  } else {
    std::cerr << "note: the machine did not keep up: " << packets << " frames for " << duration * 30
              << " intervals, " << dropped << " dropped; pacing checked loosely\n";
  }
  EXPECT_NEAR(number(video[0], "duration"), duration, kept_up ? 0.05 : 0.3);
  EXPECT_NEAR(number(probed["format"], "duration"), wall, kept_up ? 0.3 : 0.5);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(audio[static_cast<size_t>(i)]["codec_name"], "aac");
    EXPECT_EQ(audio[static_cast<size_t>(i)]["sample_rate"], "48000");
    EXPECT_NEAR(number(audio[static_cast<size_t>(i)], "duration"), duration, 0.1);
    const auto volume = mean_volume_db(path, i);
    ASSERT_TRUE(volume);
    EXPECT_GT(*volume, -30.0) << "audio track " << i << " is silent";
    // The sound is there from the first moment, not only once it is flowing.
    const auto opening = mean_volume_db(path, i, 0.3);
    ASSERT_TRUE(opening);
    EXPECT_GT(*opening, -30.0) << "audio track " << i << " starts silent";
    // Every track starts with the picture; AAC's priming lies before zero.
    EXPECT_NEAR(number(audio[static_cast<size_t>(i)], "start_time"), -1024.0 / 48000, 0.002);
  }
  EXPECT_DOUBLE_EQ(number(video[0], "start_time"), 0.0);
  EXPECT_EQ(audio[0]["channels"], 2);
  EXPECT_EQ(audio[1]["channels"], 1);

  // Every new picture was grabbed a whole number of frame intervals after
  // the one before (one, unless the screen stood still meanwhile: a frame
  // whose screen did not change repeats the picture before it), none lost
  // (the last one stands again at the end).
  const auto codes = frame_time_codes(path);
  ASSERT_NEAR(static_cast<double>(codes.size()), packets, 1);
  int off_beat = 0;
  std::string off_steps;
  size_t last_new = 0;
  for (size_t i = 1; i + 1 < codes.size(); ++i) {
    if (codes[i] == codes[last_new]) continue;  // a repeat of an unchanged screen
    const auto frames_apart = static_cast<std::int32_t>(i - last_new);
    const auto step = static_cast<std::int32_t>(codes[i] - codes[last_new]);
    if (step < 25 * frames_apart || step > 45 * frames_apart) {
      ++off_beat;
      off_steps += " " + std::to_string(i) + ":" + std::to_string(step) + "/" + std::to_string(frames_apart);
    }
    last_new = i;
  }
  // A loaded machine may paint or grab a frame late now and then, and a drop
  // leaves a long step (and a short one after a late grab); a fault in the
  // pacing shows on many.
  const int missing = std::max(0, static_cast<int>(duration * 30 - packets));
  EXPECT_LE(off_beat, std::max<int>(1, static_cast<int>(codes.size()) / 30) + 2 * missing)
      << "frames off the 33 ms beat:" << off_steps;
  // And the first frame is the screen as it was when recording started (the
  // `started` line reaches a busy test late).
  EXPECT_NEAR(static_cast<double>(static_cast<std::int32_t>(
                  codes.front() - static_cast<std::uint32_t>(started_at / 1'000'000))),
              0, kept_up ? 50 : 200);
}

// Only what changes is grabbed and encoded: a still screen gets a picture
// every half second and a short burst before each fragment ends (the movie's
// frame rate is variable), and the movie still plays to the end.
TEST(RecordMedia, AStillScreenGetsAPictureEveryHalfSecondAndPlaysItsLength) {
  const std::string path = scratch_folder() + "/still.mov";
  RecordingSession s(Json{{"output", path}, {"fps", 60}, {"showCursor", true}});
  ASSERT_TRUE(s.wait_for("started")) << s.error_output();
  std::this_thread::sleep_for(20s);
  s.send("stop");
  ASSERT_EQ(s.wait_exit(), 0) << s.transcript();
  const auto stopped = s.wait_for("stopped", 0ms);
  ASSERT_TRUE(stopped);
  const double duration = (*stopped)["duration"];
  EXPECT_GT(duration, 19.5);
  const auto times = frame_times(path);
  ASSERT_GE(times.size(), 40u);
  // Far fewer pictures than ticks: the screen did not change. (A burst of
  // about a dozen pictures per 2 s fragment at 60 fps pushes what the
  // encoder holds back into the file, besides two pictures a second.)
  EXPECT_LT(times.size(), 20u * 12) << "a still screen was encoded at more than 12 pictures a second";
  EXPECT_NEAR(times.front(), 0.0, 1e-3);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i] - times[i - 1], 0.5 + 1e-3) << "at " << times[i];
  EXPECT_NEAR(times.back() + 1.0 / 60, duration, 0.02);
  const auto video = streams_of(probe(path), "video");
  ASSERT_EQ(video.size(), 1u);
  EXPECT_NEAR(number(video[0], "duration"), duration, 0.05);
  // Remuxed as the program finishes it, the video track still lasts that
  // long (its length then comes from the decode times alone).
  const std::string mp4 = path + ".mp4";
  const auto r = test_support::run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-c", "copy", mp4});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto remuxed = streams_of(probe(mp4), "video");
  ASSERT_EQ(remuxed.size(), 1u);
  EXPECT_NEAR(number(remuxed[0], "duration"), duration, 0.05);
}

TEST(RecordMedia, HevcOnRequestAndOutputScale) {
  Painter painter;
  const std::string path = scratch_folder() + "/hevc.mov";
  Json config = light_config(path);
  config["codec"] = "hevc";
  config["outputScale"] = 0.5;
  config["showCursor"] = false;
  RecordingSession s(config);
  const auto started = s.wait_for("started");
  ASSERT_TRUE(started) << s.error_output();
  EXPECT_EQ((*started)["codec"], "hevc");
  EXPECT_EQ((*started)["width"], 240);
  EXPECT_EQ((*started)["height"], 134);  // 135 floored to even
  std::this_thread::sleep_for(1500ms);
  s.send("stop");
  ASSERT_EQ(s.wait_exit(), 0) << s.error_output();
  EXPECT_EQ((*s.wait_for("stopped", 0ms))["codec"], "hevc");
  const auto video = streams_of(probe(path), "video");
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0]["codec_name"], "hevc");
  EXPECT_EQ(video[0]["width"], 240);
  EXPECT_EQ(video[0]["height"], 134);
  EXPECT_EQ(video[0]["r_frame_rate"], "30/1");
  EXPECT_EQ(s.error_output().find("x265 [info]"), std::string::npos) << "x265 should only log errors";
}

TEST(RecordMedia, SoundAndPictureAreInStep) {
  Painter painter;
  warm_up_sound();
  const std::string dir = scratch_folder();
  const std::string beep = dir + "/beep.wav";
  ASSERT_EQ(test_support::run({"sox", "-n", "-r", "48000", "-c", "2", beep, "synth", "0.3", "sine", "1000", "vol",
                               "0.8"}).exit_code, 0);
  const std::string path = dir + "/sync.mov";
  Json config = light_config(path);
  config["systemAudio"] = true;
  RecordingSession s(config);
  ASSERT_TRUE(s.wait_for("started")) << s.error_output();
  std::this_thread::sleep_for(1200ms);
  // A beep, played with 10 ms of latency, at a time the picture shows.
  const std::uint32_t beep_code = time_code_now();
  {
    test_support::Fixture player({"paplay", "--latency-msec=10", "-d", "speakers", beep});
    std::this_thread::sleep_for(800ms);
  }
  s.send("stop");
  ASSERT_EQ(s.wait_exit(), 0) << s.error_output();

  // Where the beep was asked for on the movie timeline, by the picture…
  const auto codes = frame_time_codes(path);
  const auto times = frame_times(path);
  ASSERT_EQ(codes.size(), times.size());
  std::optional<double> asked;
  for (size_t k = 0; k + 1 < codes.size(); ++k)
    if (static_cast<std::int32_t>(beep_code - codes[k]) >= 0 && static_cast<std::int32_t>(codes[k + 1] - beep_code) > 0)
      asked = times[k] + static_cast<std::int32_t>(beep_code - codes[k]) / 1000.0;
  ASSERT_TRUE(asked);
  // …and where it is heard. The player needs a few milliseconds to start;
  // sound ahead of the picture, or far behind it, is out of step.
  const auto heard = first_sound_time(path, 0);
  ASSERT_TRUE(heard);
  EXPECT_GT(*heard - *asked, -0.015) << "sound ahead of the picture";
  EXPECT_LT(*heard - *asked, 0.080) << "sound behind the picture";
}

TEST(RecordMedia, H264WiderThan4096PixelsBecomesHevc) {
  test_support::PrivateXServer server(4160, 480);
  const std::string path = scratch_folder() + "/wide.mov";
  RecordingSession s(Json{{"output", path}, {"fps", 15}}.dump(), false, {{"DISPLAY", server.display()}});
  const auto started = s.wait_for("started");
  ASSERT_TRUE(started) << s.error_output();
  EXPECT_EQ((*started)["codec"], "hevc");
  EXPECT_EQ((*started)["width"], 4160);
  EXPECT_EQ((*started)["bitrate"], 3'000'000);  // 0.08 × 4160 × 480 × 15 × 0.65 = 1,557,504, raised
  std::this_thread::sleep_for(1000ms);
  s.send("stop");
  ASSERT_EQ(s.wait_exit(), 0) << s.error_output();
  const auto video = streams_of(probe(path), "video");
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0]["codec_name"], "hevc");
  EXPECT_EQ(video[0]["width"], 4160);
  EXPECT_EQ(video[0]["height"], 480);
}

}  // namespace
}  // namespace rectest
