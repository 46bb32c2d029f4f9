// Losing the sound server during a recording, or the server no longer
// answering: the movie goes on reaching the disk, the stop is not held up,
// and the sound track is carried on in silence to the end of the picture.
// Each case takes its desktop's own server away, so CTest runs each in a
// desktop of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "media_checks.h"
#include "recording_session.h"

namespace rectest {
namespace {

// Sends `signal` to this desktop's sound server (its configuration file is
// unique to the desktop).
void signal_sound_server(const std::string& signal) {
  const char* root = std::getenv("QELVAR_TEST_ROOT");
  ASSERT_TRUE(root);
  test_support::run({"pkill", signal, "-f", std::string(root) + "/pulse/default.pa"});
}

// Records, sends `signal` to the server `after` the start, records 4 s more
// while checking that the file grows, stops, and checks the movie's tracks.
void record_through_server_signal(const std::string& signal, std::chrono::milliseconds after) {
  Painter painter;
  const std::string path = scratch_folder() + "/sound-lost.mov";
  Json config{{"output", path}, {"fps", 30}, {"systemAudio", true}};
  RecordingSession s(config);
  ASSERT_TRUE(s.wait_for("started")) << s.error_output();
  std::this_thread::sleep_for(after);
  signal_sound_server(signal);
  std::this_thread::sleep_for(1s);
  std::error_code ec;
  const auto size_after_loss = std::filesystem::file_size(path, ec);
  std::this_thread::sleep_for(3s);
  EXPECT_GT(std::filesystem::file_size(path, ec), size_after_loss + 4096) << "the movie stopped reaching the disk";
  s.send("stop");
  const std::optional<int> code = s.wait_exit();
  // A stopped server can still be killed; the desktop's teardown then finds
  // it gone.
  signal_sound_server("-KILL");
  ASSERT_EQ(code, 0) << s.error_output();
  const Json probed = probe(path);
  const auto video = streams_of(probed, "video");
  const auto audio = streams_of(probed, "audio");
  ASSERT_EQ(video.size(), 1u);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_NEAR(number(audio[0], "duration"), number(video[0], "duration"), 0.3) << s.transcript();
}

TEST(RecordSoundLoss, ServerGoneMidRecording) {
  warm_up_sound();
  record_through_server_signal("-KILL", 1s);
}

TEST(RecordSoundLoss, ServerGoneBeforeItsFirstBlock) {
  // No warm-up: an idle sink's monitor sends its first block only after a
  // while, and the server is gone before that.
  record_through_server_signal("-KILL", 0s);
}

TEST(RecordSoundLoss, ServerStalledMidRecording) {
  // Alive, its connection open, but no sound coming.
  warm_up_sound();
  record_through_server_signal("-STOP", 1s);
}

// A server that is stopped before the recording starts: every wait for it is
// bounded, a stop right away still ends the helper with one final event, and
// a recording left to start has the picture without the sound.
// Whether this desktop's sound server is stopped (by SIGSTOP).
bool sound_server_stopped() {
  const char* root = std::getenv("QELVAR_TEST_ROOT");
  const auto r = test_support::run({"pgrep", "-f", std::string(root) + "/pulse/default.pa"});
  const std::string pid = r.out.substr(0, r.out.find('\n'));
  if (pid.empty()) return false;
  return test_support::run({"ps", "-o", "stat=", "-p", pid}).out.find('T') != std::string::npos;
}

TEST(RecordSoundLoss, ServerStoppedBeforeTheRecordingStarts) {
  Painter painter;
  signal_sound_server("-STOP");
  ASSERT_TRUE(sound_server_stopped());
  {
    Json config{{"output", scratch_folder() + "/early-stop.mov"}, {"fps", 30}, {"systemAudio", true},
                {"microphone", true}};
    RecordingSession s(config);
    s.send("stop");
    // Well before libpulse's own time-out of 30 s.
    const std::optional<int> code = s.wait_exit(10s);
    EXPECT_TRUE(code.has_value()) << s.transcript();
    EXPECT_EQ(s.final_event_count(), 1) << s.transcript();
  }
  {
    signal_sound_server("-STOP");  // (stopped still; each case says so itself)
    ASSERT_TRUE(sound_server_stopped());
    const std::string path = scratch_folder() + "/stalled-server.mov";
    Json config{{"output", path}, {"fps", 30}, {"systemAudio", true}};
    RecordingSession s(config);
    const auto warning = s.wait_for("warning");
    ASSERT_TRUE(warning) << s.transcript();
    EXPECT_EQ((*warning)["code"], "system_audio_unavailable");
    const auto started = s.wait_for("started");
    ASSERT_TRUE(started) << s.transcript();
    EXPECT_EQ((*started)["systemAudio"], false);
    std::this_thread::sleep_for(1s);
    s.send("stop");
    EXPECT_EQ(s.wait_exit(), 0) << s.transcript();
    EXPECT_EQ(streams_of(probe(path), "video").size(), 1u);
    EXPECT_TRUE(streams_of(probe(path), "audio").empty());
  }
  signal_sound_server("-KILL");
}

}  // namespace
}  // namespace rectest
