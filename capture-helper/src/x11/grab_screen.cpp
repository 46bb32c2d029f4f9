/*
 * Grabs a fixed rectangle of the root window into one reused shared-memory image. Before looking
 * for damage or reading pixels, poll and grab check that the rectangle still lies on its monitor,
 * prompted by RandR events or a one-second timer. A failed check ends the source with a stored
 * reason; an empty reason stands for a lost connection.
 */
#include "x11/grab_screen.h"

#include <X11/extensions/Xrandr.h>
#include <time.h>

#include "x11/monitors.h"
#include "x11/x_display.h"

namespace x11 {

std::unique_ptr<ShmImage> create_grab_image(Display* display, int width, int height) {
  auto image = ShmImage::create(display, width, height);
  // Code that uses the pictures, such as the pointer blending, steps four bytes per pixel.
  if (!image || image->image()->bits_per_pixel != 32) return nullptr;
  return image;
}

GrabbedPicture picture_of(const ShmImage& image) {
  const XImage* x = image.image();
  GrabbedPicture p;
  // Points into the image's own memory, so the next read into the same image changes this
  // picture's pixels, and the image must outlive it.
  p.pixels = reinterpret_cast<std::uint8_t*>(x->data);
  p.stride = x->bytes_per_line;
  p.width = x->width;
  p.height = x->height;
  return p;
}

std::unique_ptr<ScreenGrab> ScreenGrab::create(Display* display, std::uint32_t monitor_id, int x, int y, int width,
                                               int height, std::string* error) {
  auto image = create_grab_image(display, width, height);
  if (!image) {
    *error = "X 服务器不支持共享内存截屏（MIT-SHM）";
    return nullptr;
  }
  std::unique_ptr<ScreenGrab> grab(new ScreenGrab(display, std::move(image), monitor_id, x, y));
  int error_base = 0;
  if (XRRQueryExtension(display, &grab->randr_event_base_, &error_base)) {
    XRRSelectInput(display, DefaultRootWindow(display),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  } else {
    grab->randr_event_base_ = -1;
  }
  // Damage on the root covers the whole screen; poll narrows it to the rectangle.
  grab->damage_ = DamageWatch::create(display, DefaultRootWindow(display));
  return grab;
}

ScreenGrab::ScreenGrab(Display* display, std::unique_ptr<ShmImage> image, std::uint32_t monitor_id, int x, int y)
    : display_(display), image_(std::move(image)), monitor_id_(monitor_id), x_(x), y_(y) {}

// Only RandR's events are taken from the queue; others stay for whoever
// reads them.
void ScreenGrab::read_layout_events() {
  if (randr_event_base_ < 0 || connection_lost(display_) || XEventsQueued(display_, QueuedAfterFlush) == 0) return;
  XEvent event;
  while (XCheckTypedEvent(display_, randr_event_base_ + RRScreenChangeNotify, &event)) {
    // Refreshes the screen size Xlib has cached, which still_on_display reads through DisplayWidth
    // and DisplayHeight.
    XRRUpdateConfiguration(&event);
    layout_changed_ = true;
  }
  while (XCheckTypedEvent(display_, randr_event_base_ + RRNotify, &event)) layout_changed_ = true;
}

bool ScreenGrab::still_on_display() {
  layout_changed_ = false;
  const auto monitor = find_monitor(display_, monitor_id_);
  // Returning true leaves lost_reason_ empty; the callers test the connection themselves.
  if (connection_lost(display_)) return true;  // told as a lost connection
  if (!monitor) {
    lost_reason_ = "要录制的显示器已断开";
    return false;
  }
  const int w = image_->width(), h = image_->height();
  // The far edges are exclusive: x_ = 1920 with width 1920 ends at 3840, which fits a monitor at
  // 1920 only while that is at least 1920 wide.
  const bool inside = x_ >= monitor->x && y_ >= monitor->y && x_ + w <= monitor->x + monitor->width &&
                      y_ + h <= monitor->y + monitor->height &&
                      x_ + w <= DisplayWidth(display_, DefaultScreen(display_)) &&
                      y_ + h <= DisplayHeight(display_, DefaultScreen(display_));
  if (!inside) {
    lost_reason_ = "要录制的显示器变小了，录制区域已不在屏幕上";
    return false;
  }
  return true;
}

bool ScreenGrab::layout_still_fits() {
  read_layout_events();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t now_ns = now.tv_sec * 1'000'000'000LL + now.tv_nsec;
  // next_look_ starts at 0, so the first call looks at the monitors at once; setting the flag
  // sends a due look down the same path as an event.
  if (now_ns >= next_look_) {
    next_look_ = now_ns + 1'000'000'000LL;
    layout_changed_ = true;
  }
  return !layout_changed_ || still_on_display();
}

GrabResult ScreenGrab::poll() {
  if (!layout_still_fits()) return GrabResult::lost;
  // Must follow the layout check, which also passes when the connection is lost.
  if (connection_lost(display_)) return GrabResult::lost;
  if (!damage_) return GrabResult::picture;
  return damage_->take(x_, y_, image_->width(), image_->height()) ? GrabResult::picture : GrabResult::nothing;
}

GrabResult ScreenGrab::grab(GrabbedPicture* out) {
  if (!layout_still_fits()) return GrabResult::lost;
  if (!image_->read(DefaultRootWindow(display_), x_, y_)) {
    if (connection_lost(display_)) return GrabResult::lost;
    // A layout change whose event is still on its way: look now.
    if (!still_on_display()) return GrabResult::lost;
    return GrabResult::nothing;
  }
  *out = picture_of(*image_);
  // The pointer drawing subtracts this origin to turn root coordinates into picture coordinates.
  out->root_x = x_;
  out->root_y = y_;
  return GrabResult::picture;
}

std::string ScreenGrab::lost_reason() const {
  return lost_reason_.empty() ? "与 X 服务器的连接已断开" : lost_reason_;
}

}  // namespace x11
