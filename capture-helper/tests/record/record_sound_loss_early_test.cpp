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

TEST(RecordSoundLoss, ASoundServerLostBeforeItsFirstBlockDoesNotHoldTheMovieBack) {
  // No warm-up: an idle sink's monitor sends its first block only after a
  // while, and the server is gone before that.
  Painter painter;
  const std::string path = scratch_folder() + "/no-first-block.mov";
  Json config{{"output", path}, {"fps", 30}, {"systemAudio", true}};
  RecordingSession s(config);
  ASSERT_TRUE(s.wait_for("started")) << s.error_output();
  const char* root = std::getenv("QELVAR_TEST_ROOT");
  ASSERT_TRUE(root);
  test_support::run({"pkill", "-KILL", "-f", std::string(root) + "/pulse/default.pa"});
  std::this_thread::sleep_for(4s);
  std::error_code ec;
  EXPECT_GT(std::filesystem::file_size(path, ec), 4096u) << "nothing written while recording";
  s.send("stop");
  ASSERT_EQ(s.wait_exit(), 0) << s.error_output();
  EXPECT_EQ(streams_of(probe(path), "audio").size(), 1u);
}

}  // namespace
}  // namespace rectest
