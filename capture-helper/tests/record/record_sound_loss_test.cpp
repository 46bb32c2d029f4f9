// Losing the sound server during a recording: the movie goes on reaching
// the disk and its sound track is carried on in silence. Each test kills its
// desktop's own server, so each file is a test program of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "media_checks.h"
#include "recording_session.h"

namespace rectest {
namespace {

TEST(RecordSoundLoss, TheSoundServerGoingAwayLeavesASilentTrackThatKeepsPace) {
  warm_up_sound();
  Painter painter;
  const std::string path = scratch_folder() + "/no-sound.mov";
  Json config{{"output", path}, {"fps", 30}, {"systemAudio", true}};
  RecordingSession s(config);
  ASSERT_TRUE(s.wait_for("started")) << s.error_output();
  std::this_thread::sleep_for(1s);
  // This desktop's own sound server (its configuration file is unique to it).
  const char* root = std::getenv("QELVAR_TEST_ROOT");
  ASSERT_TRUE(root);
  test_support::run({"pkill", "-KILL", "-f", std::string(root) + "/pulse/default.pa"});
  std::this_thread::sleep_for(1s);
  std::error_code ec;
  const auto size_after_loss = std::filesystem::file_size(path, ec);
  std::this_thread::sleep_for(3s);
  // The movie goes on reaching the disk fragment by fragment.
  EXPECT_GT(std::filesystem::file_size(path, ec), size_after_loss + 4096);
  s.send("stop");
  ASSERT_EQ(s.wait_exit(), 0) << s.error_output();
  const auto video = streams_of(probe(path), "video");
  const auto audio = streams_of(probe(path), "audio");
  ASSERT_EQ(video.size(), 1u);
  ASSERT_EQ(audio.size(), 1u);
  // Silence carries the track on to the end of the picture.
  EXPECT_NEAR(number(audio[0], "duration"), number(video[0], "duration"), 0.3) << s.error_output();
}

}  // namespace
}  // namespace rectest
