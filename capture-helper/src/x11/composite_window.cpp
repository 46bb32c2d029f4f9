#include "x11/composite_window.h"

#include <X11/extensions/Xcomposite.h>

#include "x11/grab_screen.h"
#include "x11/x_display.h"

namespace x11 {

std::unique_ptr<CompositeWindow> CompositeWindow::create(Display* display, Window window, std::string* error) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XCompositeQueryExtension(display, &event_base, &error_base) ||
      !XCompositeQueryVersion(display, &major, &minor) || (major == 0 && minor < 2)) {
    *error = "X 服务器不支持窗口合成（XComposite）";
    return nullptr;
  }
  XWindowAttributes attributes{};
  {
    ErrorTrap trap(display);
    const Status ok = XGetWindowAttributes(display, window, &attributes);
    if (!ok || trap.sync_failed()) {
      *error = "要录制的窗口已关闭";
      return nullptr;
    }
  }
  std::unique_ptr<CompositeWindow> source(new CompositeWindow(display, window));
  {
    ErrorTrap trap(display);
    // Structure events tell us of resizes, maps and the window's end.
    XSelectInput(display, window, attributes.your_event_mask | StructureNotifyMask);
    XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
    if (trap.sync_failed()) {
      *error = "无法读取要录制的窗口";
      return nullptr;
    }
  }
  source->width_ = attributes.width + 2 * attributes.border_width;
  source->height_ = attributes.height + 2 * attributes.border_width;
  return source;
}

CompositeWindow::CompositeWindow(Display* display, Window window) : display_(display), window_(window) {}

CompositeWindow::~CompositeWindow() {
  image_.reset();
  release_pixmap();
  if (!destroyed_ && !connection_lost(display_)) {
    ErrorTrap trap(display_);
    XCompositeUnredirectWindow(display_, window_, CompositeRedirectAutomatic);
  }
}

void CompositeWindow::release_pixmap() {
  if (pixmap_ && !connection_lost(display_)) {
    ErrorTrap trap(display_);
    XFreePixmap(display_, pixmap_);
  }
  pixmap_ = 0;
}

void CompositeWindow::read_events() {
  while (!connection_lost(display_) && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    switch (event.type) {
      case DestroyNotify:
        if (event.xdestroywindow.window == window_) destroyed_ = true;
        break;
      case ConfigureNotify:
        if (event.xconfigure.window == window_) {
          const int w = event.xconfigure.width + 2 * event.xconfigure.border_width;
          const int h = event.xconfigure.height + 2 * event.xconfigure.border_width;
          if (w != width_ || h != height_) {
            width_ = w;
            height_ = h;
            stale_ = true;
          }
        }
        break;
      case MapNotify:
        if (event.xmap.window == window_) stale_ = true;
        break;
      case UnmapNotify:
        if (event.xunmap.window == window_) {
          release_pixmap();
          stale_ = true;
        }
        break;
      default:
        break;
    }
  }
  if (connection_lost(display_)) connection_lost_ = true;
}

bool CompositeWindow::name_pixmap() {
  release_pixmap();
  ErrorTrap trap(display_);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window_, &attributes)) {
    if (!connection_lost(display_)) destroyed_ = trap.error_code() == BadWindow;
    return false;
  }
  if (attributes.map_state != IsViewable) return false;
  const Pixmap pixmap = XCompositeNameWindowPixmap(display_, window_);
  if (trap.sync_failed()) return false;
  pixmap_ = pixmap;
  width_ = attributes.width + 2 * attributes.border_width;
  height_ = attributes.height + 2 * attributes.border_width;
  if (!image_ || image_->width() != width_ || image_->height() != height_) {
    image_.reset();
    image_ = create_grab_image(display_, width_, height_);
    if (!image_) return false;
  }
  stale_ = false;
  return true;
}

GrabResult CompositeWindow::grab(GrabbedPicture* out) {
  read_events();
  if (destroyed_ || connection_lost_) return GrabResult::lost;
  if (stale_ && !name_pixmap()) {
    if (connection_lost(display_)) connection_lost_ = true;
    return destroyed_ || connection_lost_ ? GrabResult::lost : GrabResult::nothing;
  }
  if (!image_->read(pixmap_, 0, 0)) {
    if (connection_lost(display_)) {
      connection_lost_ = true;
      return GrabResult::lost;
    }
    stale_ = true;  // resized or unmapped under us: name it again next time
    return GrabResult::nothing;
  }
  *out = picture_of(*image_);
  {
    ErrorTrap trap(display_);
    Window child = 0;
    if (!XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &out->root_x, &out->root_y,
                               &child)) {
      out->root_x = out->root_y = 0;
    }
  }
  return GrabResult::picture;
}

std::string CompositeWindow::lost_reason() const {
  return connection_lost_ ? "与 X 服务器的连接已断开" : "要录制的窗口已关闭";
}

}  // namespace x11
