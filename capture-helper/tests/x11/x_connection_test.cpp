// The X connection on a server of the test's own: protocol errors are
// trapped, and a server that goes away ends the operation, not the process.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "support/private_x_server.h"
#include "x11/monitors.h"
#include "x11/shm_image.h"
#include "x11/window_list.h"
#include "x11/x_display.h"

namespace {

using test_support::PrivateXServer;

TEST(XConnection, ProtocolErrorsGoToTheInnermostTrap) {
  PrivateXServer server(640, 480);
  auto display = x11::XDisplay::open(server.display().c_str());
  ASSERT_TRUE(display);
  Display* d = display->get();
  const Window bogus = 0x7FFFFF0;

  x11::ErrorTrap outer(d);
  {
    x11::ErrorTrap inner(d);
    XWindowAttributes attrs;
    XGetWindowAttributes(d, bogus, &attrs);
    EXPECT_TRUE(inner.sync_failed());
    EXPECT_EQ(inner.error_code(), BadWindow);
    inner.clear();
    EXPECT_FALSE(inner.failed());
    XUnmapWindow(d, bogus);  // asynchronous: only a round trip reveals it
    EXPECT_TRUE(inner.sync_failed());
  }
  EXPECT_FALSE(outer.sync_failed());
  EXPECT_FALSE(x11::find_window(d, bogus).has_value());
  EXPECT_FALSE(display->lost());
  EXPECT_EQ(x11::list_monitors(d).size(), 1u);
}

TEST(XConnection, EndingATrapCostsNoRoundTripAndItsLateErrorsGoNowhere) {
  PrivateXServer server(640, 480);
  auto display = x11::XDisplay::open(server.display().c_str());
  ASSERT_TRUE(display);
  Display* d = display->get();
  const Window bogus = 0x7FFFFF0;

  x11::ErrorTrap outer(d);
  XSync(d, False);
  {
    x11::ErrorTrap ignored(d);
    XUnmapWindow(d, bogus);  // its error is of no interest
  }
  // No round trip was made for it.
  EXPECT_LT(LastKnownRequestProcessed(d), NextRequest(d) - 1);
  {
    x11::ErrorTrap later(d);
    XWindowAttributes attrs;
    EXPECT_TRUE(XGetWindowAttributes(d, DefaultRootWindow(d), &attrs));
    EXPECT_FALSE(later.sync_failed());  // the late BadWindow is not charged here
  }
  EXPECT_FALSE(outer.sync_failed());
  {
    x11::ErrorTrap again(d);
    XUnmapWindow(d, bogus);
    EXPECT_TRUE(again.sync_failed());  // asked for, it is seen
  }
}

TEST(XConnection, LostServerEndsEveryCallWithoutEndingTheProcess) {
  PrivateXServer server(640, 480);
  auto display = x11::XDisplay::open(server.display().c_str());
  ASSERT_TRUE(display);
  Display* d = display->get();
  ASSERT_EQ(x11::list_monitors(d).size(), 1u);
  server.kill();

  EXPECT_TRUE(x11::list_monitors(d).empty());
  EXPECT_TRUE(display->lost());
  EXPECT_TRUE(x11::connection_lost(d));
  EXPECT_TRUE(x11::list_windows(d, {}).empty());
  EXPECT_FALSE(x11::find_window(d, DefaultRootWindow(d)).has_value());
  EXPECT_EQ(x11::Snapshot::take(d, DefaultRootWindow(d), 0, 0, 640, 480), nullptr);
  {
    x11::ErrorTrap trap(d);
    EXPECT_TRUE(trap.sync_failed());
  }
  display.reset();  // closing a dead connection is quiet too
}

TEST(XConnection, NoServerGivesNoDisplay) {
  EXPECT_EQ(x11::XDisplay::open(":4093"), nullptr);
}

TEST(XConnection, SnapshotReadsTheRootWindowAndRefusesRectanglesOutsideIt) {
  PrivateXServer server(320, 200);
  auto display = x11::XDisplay::open(server.display().c_str());
  ASSERT_TRUE(display);
  Display* d = display->get();
  const Window root = display->root();
  GC gc = XCreateGC(d, root, 0, nullptr);
  XSetForeground(d, gc, 0x102030);
  XFillRectangle(d, root, gc, 0, 0, 320, 200);
  XSetForeground(d, gc, 0xA0B0C0);
  XFillRectangle(d, root, gc, 10, 20, 5, 5);
  XFreeGC(d, gc);
  XSync(d, False);

  auto shot = x11::Snapshot::take(d, root, 0, 0, 320, 200);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(shot->is_bgrx());
  EXPECT_EQ(shot->pixel_rgb(0, 0), 0x102030u);
  EXPECT_EQ(shot->pixel_rgb(12, 22), 0xA0B0C0u);
  EXPECT_EQ(shot->pixel_rgb(15, 25), 0x102030u);
  EXPECT_EQ(x11::Snapshot::take(d, root, 300, 0, 100, 100), nullptr);
  EXPECT_FALSE(display->lost());
}

}  // namespace

namespace {

// The shared-memory path itself, not only the snapshot that would fall back
// to a plain XGetImage: one image read again and again, as the freeze does.
TEST(XConnection, SharedMemoryImageReadsRepeatedly) {
  PrivateXServer server(64, 48);
  auto display = x11::XDisplay::open(server.display().c_str());
  ASSERT_TRUE(display);
  auto image = x11::ShmImage::create(display->get(), 64, 48);
  ASSERT_TRUE(image) << "the test server offers MIT-SHM";
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(image->read(display->root(), 0, 0)) << "read " << i;
  EXPECT_FALSE(display->lost());
}

}  // namespace
