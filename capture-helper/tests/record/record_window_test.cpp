// Recording one window through XComposite: the window's size, the window's
// end ending the recording, and a window that shows no picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "media_checks.h"
#include "recording_session.h"

namespace rectest {
namespace {

TEST(RecordWindow, AWindowIsRecordedUntilItCloses) {
  Painter window("640x360");
  ASSERT_NE(window.window_id(), 0u);
  const std::string path = scratch_folder() + "/window.mov";
  RecordingSession s(Json{{"output", path}, {"windowId", window.window_id()}, {"fps", 30}});
  const auto started = s.wait_for("started");
  ASSERT_TRUE(started) << s.transcript();
  // The window's own contents, without the window manager's frame.
  const int width = (*started)["width"], height = (*started)["height"];
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 360);

  std::this_thread::sleep_for(700ms);
  // A resize keeps the movie's size: the picture is cut or bordered.
  ASSERT_EQ(test_support::run({"xdotool", "windowsize", "--sync", std::to_string(window.window_id()), "400", "500"})
                .exit_code, 0);
  std::this_thread::sleep_for(800ms);
  window.close();  // the window goes away
  const auto warning = s.wait_for("warning", 3s);
  ASSERT_TRUE(warning);
  EXPECT_EQ((*warning)["code"], "stream_stopped");
  EXPECT_EQ((*warning)["message"], "要录制的窗口已关闭");
  ASSERT_EQ(s.wait_exit(), 0) << s.error_output();
  const auto stopped = s.wait_for("stopped", 0ms);
  ASSERT_TRUE(stopped);
  EXPECT_EQ((*stopped)["reason"], "interrupted");
  EXPECT_NEAR((*stopped)["duration"].get<double>(), 1.5, 0.4);
  const auto video = streams_of(probe(path), "video");
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0]["width"], width);
  EXPECT_EQ(video[0]["height"], height);
  // The picture is the window's: its time code is in the movie.
  const auto codes = frame_time_codes(path);
  ASSERT_GT(codes.size(), 30u);
  const auto age = static_cast<std::int32_t>(time_code_now() - codes[codes.size() / 2]);
  EXPECT_GT(age, 0);
  EXPECT_LT(age, 10000);
}

TEST(RecordWindow, AMinimisedWindowGivesNoFramesWarningThenNoFramesError) {
  Painter window("320x200");
  const std::string id = std::to_string(window.window_id());
  ASSERT_EQ(test_support::run({"xdotool", "windowminimize", "--sync", id}).exit_code, 0);
  const std::string path = scratch_folder() + "/hidden.mov";
  RecordingSession s(Json{{"output", path}, {"windowId", window.window_id()}, {"fps", 10}});
  const auto warning = s.wait_for("warning", 8s);
  ASSERT_TRUE(warning) << s.error_output();
  EXPECT_EQ((*warning)["code"], "no_frames");
  EXPECT_EQ((*warning)["message"], "暂未收到画面，请确认已授予屏幕录制权限");
  EXPECT_FALSE(s.wait_for("started", 0ms));
  s.send("stop");
  EXPECT_EQ(s.wait_exit(), 1);
  const auto error = s.wait_for("error", 0ms);
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["code"], "no_frames");
  EXPECT_EQ((*error)["message"], "没有录到任何画面，请检查屏幕录制权限");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace rectest
