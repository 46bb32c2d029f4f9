// Recording one window through XComposite: the window's size, the window's
// end ending the recording, and a window that shows no picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "media_checks.h"
#include "recording_session.h"
#include "support/helper_answer.h"

namespace rectest {
namespace {

// The window's entry in `windows` (its outer bounds, in points at scale 1).
Json listed(unsigned long id) {
  for (int i = 0; i < 50; ++i) {
    for (const auto& w : test_support::helper_json({"windows"}))
      if (w["id"] == id) return w;
    std::this_thread::sleep_for(100ms);
  }
  return nullptr;
}

// Where the client area lies inside the manager's frame: (left, top).
std::pair<int, int> client_offset(unsigned long id) {
  const auto r = test_support::run({"xprop", "-id", std::to_string(id), "_NET_FRAME_EXTENTS"});
  int left = 0, right = 0, top = 0, bottom = 0;
  const auto at = r.out.find('=');
  if (at != std::string::npos) std::sscanf(r.out.c_str() + at + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom);
  return {left, top};
}

TEST(RecordWindow, AWindowIsRecordedUntilItCloses) {
  Painter window("640x360");
  ASSERT_NE(window.window_id(), 0u);
  const std::string path = scratch_folder() + "/window.mov";
  const Json entry = listed(window.window_id());
  ASSERT_TRUE(entry.is_object());
  const auto [left, top] = client_offset(window.window_id());
  ASSERT_GT(top, 0) << "the window manager draws no title bar";
  RecordingSession s(Json{{"output", path}, {"windowId", window.window_id()}, {"fps", 30}});
  const auto started = s.wait_for("started");
  ASSERT_TRUE(started) << s.transcript();
  // The window as listed and highlighted: the manager's frame included.
  const int width = (*started)["width"], height = (*started)["height"];
  EXPECT_EQ(width, entry["width"].get<int>() & ~1);
  EXPECT_EQ(height, entry["height"].get<int>() & ~1);
  EXPECT_EQ(width, (640 + 2 * left) & ~1);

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
  const auto codes = frame_time_codes(path, left, top);
  ASSERT_GT(codes.size(), 30u);
  const auto age = static_cast<std::int32_t>(time_code_now() - codes[codes.size() / 2]);
  EXPECT_GT(age, 0);
  EXPECT_LT(age, 10000);
}

// A frame of odd size is trimmed to the even movie size, pixel for pixel.
TEST(RecordWindow, AnOddSizedWindowIsTrimmedNotScaled) {
  Painter window("641x361");
  const Json entry = listed(window.window_id());
  ASSERT_TRUE(entry.is_object());
  const auto [left, top] = client_offset(window.window_id());
  const std::string path = scratch_folder() + "/odd.mov";
  RecordingSession s(Json{{"output", path}, {"windowId", window.window_id()}, {"fps", 30}});
  const auto started = s.wait_for("started");
  ASSERT_TRUE(started) << s.transcript();
  EXPECT_EQ((*started)["width"], entry["width"].get<int>() & ~1);
  EXPECT_EQ((*started)["height"], entry["height"].get<int>() & ~1);
  std::this_thread::sleep_for(1s);
  s.send("stop");
  ASSERT_EQ(s.wait_exit(), 0) << s.transcript();
  // Every time code reads back: a picture scaled by a pixel blurs its blocks.
  const auto codes = frame_time_codes(path, left, top);
  ASSERT_GT(codes.size(), 15u);
  for (size_t i = 1; i < codes.size(); ++i) EXPECT_GE(codes[i], codes[i - 1]) << i;
  const auto age = static_cast<std::int32_t>(time_code_now() - codes.back());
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
