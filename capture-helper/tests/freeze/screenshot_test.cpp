// `screenshot` on the test desktop: a known pattern on the root window comes
// back pixel for pixel in each display's BMP file, read with gdk-pixbuf (the
// decoder the main program uses), and all displays are frozen at one
// instant while another client keeps drawing.
//
// Runs on Xvfb with monitors of its own (Screenshot.*) and on the
// two-output Xorg (AnyLayout.*: whatever displays the server has).
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "support/helper_answer.h"
#include "support/private_x_server.h"

namespace {

using nlohmann::json;
using test_support::helper_json;
using test_support::run;
using test_support::shell;
using test_support::TempDir;

// Unique for every position below 4096 × 4096.
std::uint32_t pattern(int x, int y) {
  // Packs 12 bits of x and 12 of y into 24 bits: red and green hold the low bytes, blue the two
  // high nibbles. For x = 1000 (0x3E8) and y = 100 (0x064) that is 0xE8, 0x64 and 0x03, so
  // 0xE86403.
  return (std::uint32_t(x & 0xFF) << 16) | (std::uint32_t(y & 0xFF) << 8) | std::uint32_t(((x >> 8) & 0xF) | (((y >> 8) & 0xF) << 4));
}

// Paints the pattern on the root window before each test and removes the monitors a test may have
// defined after it. The pattern is kept by the X server, which is how the helper, a separate
// process, gets to see it.
class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    const int screen = DefaultScreen(display_);
    const Window root = DefaultRootWindow(display_);
    const int w = DisplayWidth(display_, screen), h = DisplayHeight(display_, screen);
    const int depth = DefaultDepth(display_, screen);
    // XDestroyImage frees this buffer along with the image, so it has to come from malloc. Four
    // bytes a pixel go with the 32-bit padding passed below, where a row length of 0 lets Xlib
    // work it out.
    char* data = static_cast<char*>(std::malloc(std::size_t(w) * h * 4));
    XImage* image = XCreateImage(display_, DefaultVisual(display_, screen), static_cast<unsigned>(depth), ZPixmap, 0,
                                 data, static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) XPutPixel(image, x, y, pattern(x, y));
    const Pixmap pixmap = XCreatePixmap(display_, root, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                        static_cast<unsigned>(depth));
    GC gc = XCreateGC(display_, pixmap, 0, nullptr);
    XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(display_, gc);
    // XPutImage has already copied the pixels into the request, so the image can go before the
    // server has drawn it.
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(display_, root, pixmap);
    // Setting a background does not change what is on the window now; clearing paints it.
    XClearWindow(display_, root);
    // Frees only the client's id: the server keeps the pixmap while the window uses it as
    // background.
    XFreePixmap(display_, pixmap);
    // The helper connects separately, so the server must have finished the painting before the
    // helper is started.
    XSync(display_, False);
    // The pointer over the first display: the files must not show it.
    shell("xdotool mousemove 500 500");
  }
  void TearDown() override {
    // Monitors belong to the server and would carry over into the next test. Deleting one that was
    // never made fails, hence the dropped output and the closing true.
    shell("xrandr --delmonitor left >/dev/null 2>&1; xrandr --delmonitor right >/dev/null 2>&1; "
          "xrandr --delmonitor odd >/dev/null 2>&1; true");
    if (display_) XCloseDisplay(display_);
  }

  // Compares a written file with the pattern at the display's origin.
  static void expect_pattern(const json& entry, int origin_x, int origin_y, int width, int height) {
    const std::string path = entry["path"];
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    // A fatal assertion leaves only this function; the calling test goes on.
    ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), width);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), height);
    EXPECT_EQ(entry["width"], width);
    EXPECT_EQ(entry["height"], height);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // Both loops stop at five differing pixels, so a shifted image does not flood the log.
    int wrong = 0;
    for (int y = 0; y < height && wrong < 5; ++y)
      for (int x = 0; x < width && wrong < 5; ++x) {
        // Rows can be padded, so they are found by the stride and not by width times channels.
        const guchar* p = pixels + y * stride + x * channels;
        const std::uint32_t got = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        // File coordinates become root coordinates: pixel 0,0 of a display at 1000,100 must be
        // pattern(1000, 100), so a grab from the wrong origin shows at once.
        const std::uint32_t want = pattern(origin_x + x, origin_y + y);
        if (got != want) {
          ++wrong;
          ADD_FAILURE() << path << " at " << x << "," << y << ": " << std::hex << got << " != " << want;
        }
      }
    g_object_unref(pixbuf);
  }

  Display* display_ = nullptr;
};

// The displays come in the order their files were finished: find one by
// its origin.
const json& display_at(const json& answer, double x, double y) {
  // Whole-number origins are exact as doubles, so == is enough. The result refers into `answer`,
  // which has to outlive it.
  for (const auto& d : answer["displays"])
    if (d["x"] == x && d["y"] == y) return d;
  // Static, because a reference to it is returned.
  static const json none = json::object();
  ADD_FAILURE() << "no display at " << x << "," << y << " in " << answer;
  return none;
}

TEST_F(Screenshot, TheWholeScreenComesBackPixelExact) {
  TempDir dir;
  const auto answer = helper_json({"screenshot", dir.path()});
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_EQ(answer["errors"], json::array());
  EXPECT_GT(answer["elapsed"].get<double>(), 0.0);
  EXPECT_TRUE(answer["windows"].is_array());
  ASSERT_EQ(answer["displays"].size(), 1u);
  const auto& d = answer["displays"][0];
  EXPECT_EQ(d["displayId"], helper_json({"displays"})[0]["id"]);
  EXPECT_EQ(d["x"], 0.0);
  EXPECT_EQ(d["y"], 0.0);
  EXPECT_EQ(d["pointWidth"], 1920.0);
  EXPECT_EQ(d["pointHeight"], 1080.0);
  expect_pattern(d, 0, 0, 1920, 1080);
}

TEST_F(Screenshot, EachDisplayGetsItsOwnPartOfOneGrab) {
  // The geometry is width/mm x height/mm + x + y. The left monitor covers columns 0 to 999, the
  // right one columns 1000 to 1919 and rows 100 to 699, so the areas above and below the right one
  // belong to no display. "none" defines a monitor without an output.
  shell("xrandr --setmonitor left 1000/254x1080/286+0+0 screen && "
        "xrandr --setmonitor right 920/243x600/160+1000+100 none");
  TempDir dir;
  const auto answer = helper_json({"screenshot", dir.path()});
  ASSERT_EQ(answer["ok"], true) << answer;
  ASSERT_EQ(answer["displays"].size(), 2u);
  EXPECT_EQ(answer["errors"], json::array());
  const auto& left = display_at(answer, 0, 0);
  const auto& right = display_at(answer, 1000, 100);
  EXPECT_EQ(right["pointWidth"], 920.0);
  EXPECT_EQ(right["pointHeight"], 600.0);
  expect_pattern(left, 0, 0, 1000, 1080);
  expect_pattern(right, 1000, 100, 920, 600);
}

// At three bytes a pixel, a row of 1001 takes 3003 bytes, which BMP pads to 3004, and one of 917
// takes 2751, padded to 2752. The first monitor ends at the bottom edge (1 + 1079 = 1080), the
// second at the right edge (1003 + 917 = 1920).
TEST_F(Screenshot, OddSizesComeBackPixelExact) {
  // Rows padded in the file, a display lower than one strip of the read, and
  // one whose last strip is short.
  shell("xrandr --setmonitor left 1001/254x1079/286+0+1 screen && "
        "xrandr --setmonitor odd 917/243x61/16+1003+907 none");
  TempDir dir;
  const auto answer = helper_json({"screenshot", dir.path()});
  ASSERT_EQ(answer["ok"], true) << answer;
  ASSERT_EQ(answer["displays"].size(), 2u);
  EXPECT_EQ(answer["errors"], json::array());
  expect_pattern(display_at(answer, 0, 1), 0, 1, 1001, 1079);
  expect_pattern(display_at(answer, 1003, 907), 1003, 907, 917, 61);
}

using AnyLayout = Screenshot;

// The layout is not known beforehand, so sizes and origins come from the answer itself, and the
// count from the `displays` command. The origins serve directly as pixel offsets into the pattern.
TEST_F(AnyLayout, EveryDisplayComesBackPixelExact) {
  const auto listed = helper_json({"displays"});
  TempDir dir;
  const auto answer = helper_json({"screenshot", dir.path()});
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_EQ(answer["errors"], json::array());
  ASSERT_EQ(answer["displays"].size(), listed.size()) << answer;
  for (const auto& d : answer["displays"]) {
    const int x = static_cast<int>(d["x"].get<double>()), y = static_cast<int>(d["y"].get<double>());
    expect_pattern(d, x, y, d["width"], d["height"]);
    EXPECT_EQ(d["path"], dir.file("display-" + std::to_string(d["displayId"].get<long>()) + ".bmp"));
  }
}

// Another client fills the whole screen with a new colour again and again
// while the displays are read: every file must hold one colour, the same in
// all of them.
TEST_F(AnyLayout, AllDisplaysAreFrozenAtOneInstant) {
  // With a single display there would be nothing to compare, so the screen is split in two;
  // TearDown removes both monitors.
  if (helper_json({"displays"}).size() < 2)
    shell("xrandr --setmonitor left 1000/254x1080/286+0+0 screen && "
          "xrandr --setmonitor right 920/243x600/160+1000+100 none");
  std::atomic<bool> stop = false;
  std::atomic<int> fills = 0;
  // The painter opens its own connection, so display_ is not shared between threads. If that
  // fails, `fills` stays 0 and the check after the join reports it.
  std::thread painter([&] {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    const int screen = DefaultScreen(d);
    const Window root = DefaultRootWindow(d);
    XGCValues values{};
    // Without this, child windows would clip the fill and keep their own colours.
    values.subwindow_mode = IncludeInferiors;
    GC gc = XCreateGC(d, root, GCSubwindowMode, &values);
    for (unsigned k = 1; !stop; ++k) {
      // The factor is odd, so the colours do not repeat within 2^24 steps: k = 1 gives 0x9E3779, k
      // = 2 gives 0x3C6EF2 after the mask.
      XSetForeground(d, gc, (k * 0x9E3779u) & 0xFFFFFFu);
      XFillRectangle(d, root, gc, 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                     static_cast<unsigned>(DisplayHeight(d, screen)));
      // Waits until the server has carried out the fill, so `fills` counts finished ones and
      // requests do not pile up.
      XSync(d, False);
      ++fills;
    }
    XFreeGC(d, gc);
    XCloseDisplay(d);
  });
  // Waits up to 5 seconds (500 times 10 ms) for the drawing to be under way before the helper
  // starts.
  for (int i = 0; i < 500 && fills < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  TempDir dir;
  const auto answer = helper_json({"screenshot", dir.path()});
  const int fills_before_end = fills;
  stop = true;
  // Joined before the first ASSERT: a fatal one returns from the test, and destroying a thread
  // that is still joinable ends the process.
  painter.join();
  ASSERT_GE(fills_before_end, 3) << "the painter did not draw";
  ASSERT_EQ(answer["ok"], true) << answer;
  ASSERT_GE(answer["displays"].size(), 2u) << answer;

  // Set once, by the first pixel of the first file, and kept for the others. A file that is
  // uniform but of a later fill therefore fails as well.
  std::optional<std::uint32_t> colour;
  for (const auto& d : answer["displays"]) {
    const std::string path = d["path"];
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    int other = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const guchar* p = pixels + y * stride + x * channels;
        const std::uint32_t got = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        if (!colour) colour = got;
        // The counter advances only for a differing pixel: the first three are reported one by
        // one, the rest show up in the total.
        if (got != *colour && other++ < 3)
          ADD_FAILURE() << path << " at " << x << "," << y << ": " << std::hex << got << " != " << *colour;
      }
    EXPECT_EQ(other, 0) << path;
    g_object_unref(pixbuf);
  }
}

TEST(ScreenshotDeadline, AServerThatStopsAnsweringStillGetsAnAnswer) {
  test_support::PrivateXServer server(640, 480);
  // Suspended before the helper starts, so no request of the helper can have been answered
  // earlier.
  server.suspend();
  TempDir dir;
  const auto r = run({test_support::helper_path(), "screenshot", dir.path()}, {{"DISPLAY", server.display()}},
                     std::chrono::seconds(20));
  // Resumed before the assertions, so that a fatal one does not leave the server suspended when
  // its destructor runs.
  server.resume();
  ASSERT_FALSE(r.timed_out);
  // The failure is told in the JSON answer; the exit code stays 0.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(json::parse(r.out), (json{{"ok", false}, {"code", "content_error"}, {"message", "无法读取屏幕"}}));
}

}  // namespace
