// A sound server that stops answering during a recording (alive, its
// connection open, but no sound coming): the movie goes on reaching the
// disk, the stop is not held up, and the sound track is carried on in
// silence to the end of the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "media_checks.h"
#include "recording_session.h"

namespace rectest {
namespace {

TEST(RecordSoundStall, AStalledSoundServerLeavesASilentTrackThatKeepsPace) {
  warm_up_sound();
  Painter painter;
  const std::string path = scratch_folder() + "/stalled-sound.mov";
  Json config{{"output", path}, {"fps", 30}, {"systemAudio", true}};
  RecordingSession s(config);
  ASSERT_TRUE(s.wait_for("started")) << s.error_output();
  std::this_thread::sleep_for(1s);
  const char* root = std::getenv("QELVAR_TEST_ROOT");
  ASSERT_TRUE(root);
  const std::string server = std::string(root) + "/pulse/default.pa";
  test_support::run({"pkill", "-STOP", "-f", server});
  std::this_thread::sleep_for(1s);
  std::error_code ec;
  const auto size_after_stall = std::filesystem::file_size(path, ec);
  std::this_thread::sleep_for(3s);
  EXPECT_GT(std::filesystem::file_size(path, ec), size_after_stall + 4096);
  s.send("stop");
  const std::optional<int> code = s.wait_exit();
  // A stopped process can still be killed; the desktop's teardown then
  // finds it gone.
  test_support::run({"pkill", "-KILL", "-f", server});
  ASSERT_EQ(code, 0) << s.error_output();
  const auto video = streams_of(probe(path), "video");
  const auto audio = streams_of(probe(path), "audio");
  ASSERT_EQ(video.size(), 1u);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_NEAR(number(audio[0], "duration"), number(video[0], "duration"), 0.3) << s.error_output();
}

}  // namespace
}  // namespace rectest
