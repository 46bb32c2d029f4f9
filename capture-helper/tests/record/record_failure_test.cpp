// Failures around a running recording end it properly, the movie kept: the
// X server going away, the X server no longer answering, the disk refusing
// more data. And what sits at the output path is only ever replaced when it
// is a file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "media_checks.h"
#include "recording_session.h"
#include "support/helper_answer.h"
#include "support/private_x_server.h"

namespace rectest {
namespace {

TEST(RecordFailure, TheXServerGoingAwayEndsTheRecordingWithTheMovieKept) {
  warm_up_sound();
  test_support::PrivateXServer server(640, 480);
  const std::string path = scratch_folder() + "/lost.mov";
  Json config{{"output", path}, {"fps", 30}, {"systemAudio", true}};
  RecordingSession s(config.dump(), false, {{"DISPLAY", server.display()}});
  ASSERT_TRUE(s.wait_for("started")) << s.error_output();
  std::this_thread::sleep_for(1500ms);
  server.kill();
  const auto warning = s.wait_for("warning", 3s);
  ASSERT_TRUE(warning) << s.error_output();
  EXPECT_EQ((*warning)["code"], "stream_stopped");
  EXPECT_EQ((*warning)["message"], "与 X 服务器的连接已断开");
  ASSERT_EQ(s.wait_exit(), 0) << s.error_output();
  const auto stopped = s.wait_for("stopped", 0ms);
  ASSERT_TRUE(stopped);
  EXPECT_EQ((*stopped)["reason"], "interrupted");
  EXPECT_EQ((*stopped)["audioTracks"], Json::array({"system"}));
  const auto video = streams_of(probe(path), "video");
  ASSERT_EQ(video.size(), 1u);
  EXPECT_NEAR(number(video[0], "duration"), 1.5, 0.4);
}

// RandR tells of a display that goes away or shrinks under the recorded
// region: the recording ends as for any lost source, the movie kept.
TEST(RecordFailure, ADisplayThatGoesAwayOrShrinksEndsTheRecording) {
  struct Case {
    const char* name;
    const char* before;  // run before recording
    bool on_monitor;     // record the monitor "left"
    const char* change;
    const char* message;
  };
  const char* left = "xrandr --setmonitor left 640/100x480/100+0+0 none";
  const Case cases[] = {
      // Redefined in two steps: a look between them sees it gone.
      {"shrinks", left, true, "xrandr --delmonitor left && xrandr --setmonitor left 320/100x240/100+0+0 none",
       "要录制的显示器变小了，录制区域已不在屏幕上"},
      {"goes away", left, true, "xrandr --delmonitor left", "要录制的显示器已断开"},
      // Xvfb turns its output off for a screen smaller than its mode.
      {"screen shrinks", "true", false, "xrandr --fb 320x240 2>/dev/null; true", "要录制的显示器已断开"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::PrivateXServer server(640, 480);
    const test_support::EnvChanges env{{"DISPLAY", server.display()}};
    ASSERT_EQ(test_support::run({"sh", "-c", c.before}, env).exit_code, 0);
    Json config{{"output", scratch_folder() + "/changed.mov"}, {"fps", 30}};
    if (c.on_monitor) {
      std::uint32_t id = 0;
      for (const auto& d : test_support::helper_json({"displays"}, env))
        if (d["name"] == "left") id = d["id"];
      ASSERT_NE(id, 0u);
      config["displayId"] = id;
    }
    RecordingSession s(config.dump(), false, env);
    ASSERT_TRUE(s.wait_for("started")) << s.error_output();
    std::this_thread::sleep_for(1000ms);
    ASSERT_EQ(test_support::run({"sh", "-c", c.change}, env).exit_code, 0);
    const auto warning = s.wait_for("warning", 3s);
    ASSERT_TRUE(warning) << s.transcript();
    EXPECT_EQ((*warning)["code"], "stream_stopped");
    if (std::string(c.name) == "shrinks" && (*warning)["message"] == "要录制的显示器已断开") continue;
    EXPECT_EQ((*warning)["message"], c.message);
    ASSERT_EQ(s.wait_exit(), 0) << s.transcript();
    const auto stopped = s.wait_for("stopped", 0ms);
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["reason"], "interrupted");
  }
}

TEST(RecordFailure, AStopWhileTheXServerHangsFinishesWithinTheFallback) {
  test_support::PrivateXServer server(640, 480);
  const std::string path = scratch_folder() + "/hung.mov";
  RecordingSession s(Json{{"output", path}, {"fps", 30}}.dump(), false, {{"DISPLAY", server.display()}});
  ASSERT_TRUE(s.wait_for("started")) << s.error_output();
  std::this_thread::sleep_for(1000ms);
  server.suspend();
  std::this_thread::sleep_for(1000ms);
  const auto asked = monotonic_ns();
  s.send("stop");
  const auto status = s.wait_exit(6s);
  const double took = static_cast<double>(monotonic_ns() - asked) / 1e9;
  server.resume();
  ASSERT_EQ(status, 0) << s.error_output();
  EXPECT_GT(took, 2.5);
  EXPECT_LT(took, 4.5);
  const auto stopped = s.wait_for("stopped", 0ms);
  ASSERT_TRUE(stopped);
  EXPECT_EQ((*stopped)["reason"], "user");
  EXPECT_EQ(streams_of(probe(path), "video").size(), 1u);
  // The last picture stands until the end, as it does when the capture ends
  // in time: the video is as long as the recording.
  const auto times = frame_times(path);
  ASSERT_FALSE(times.empty());
  const double duration = (*stopped)["duration"];
  EXPECT_GT(duration, 1.9);
  EXPECT_NEAR(times.back() + 1.0 / 30, duration, 0.1);
}

TEST(RecordFailure, AWriteRefusedByTheDiskIsAWriterErrorAndTheFileStays) {
  Painter painter("", true);
  const std::string path = scratch_folder() + "/limited.mov";
  Json config = light_config(path);
  config["rect"] = {{"x", 0.0}, {"y", 0.0}, {"width", 1280.0}, {"height", 720.0}};
  // The file may not grow past 1.5 MB: a few fragments fit, then writes fail.
  RecordingSession s(config.dump(), false, {}, {"prlimit", "--fsize=1500000"});
  ASSERT_TRUE(s.wait_for("started")) << s.error_output();
  const auto warning = s.wait_for("warning", 15s);
  ASSERT_TRUE(warning) << s.error_output();
  EXPECT_EQ((*warning)["code"], "writer_error");
  EXPECT_EQ((*warning)["message"].get<std::string>().rfind("写入文件出错：", 0), 0u) << warning->dump();
  const auto status = s.wait_exit();
  ASSERT_TRUE(status);
  // Finishing cannot write the rest either: the movie is left for recovery.
  const auto error = s.wait_for("error", 0ms);
  const auto stopped = s.wait_for("stopped", 0ms);
  ASSERT_TRUE(error || stopped);
  if (error) {
    EXPECT_EQ(*status, 1);
    EXPECT_EQ((*error)["code"], "finish_failed");
    EXPECT_EQ((*error)["message"].get<std::string>().rfind("保存录制文件失败：", 0), 0u);
  } else {
    EXPECT_EQ(*status, 0);
    EXPECT_EQ((*stopped)["reason"], "writer_error");
  }
  EXPECT_EQ(s.final_event_count(), 1);
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(streams_of(probe(path), "video").size(), 1u);  // what was written still plays
}

TEST(RecordFailure, OnlyAFileAtTheOutputPathIsReplaced) {
  Painter painter;
  const std::string dir = scratch_folder();
  const std::string folder = dir + "/a-folder.mov";
  std::filesystem::create_directories(folder);
  RecordingSession s(light_config(folder));
  EXPECT_EQ(s.wait_exit(), 1);
  const auto error = s.wait_for("error", 0ms);
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["code"], "start_failed");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
}  // namespace rectest
