/*
 * Delivers pictures of one window by redirecting its frame through XComposite and reading the
 * pixmap the server keeps for it. Both poll and grab first drain the structure events into flags,
 * and grab then acts on these in order: a reparented client gets its new frame looked up, a stale
 * pixmap is named again, and only then are pixels read. A destroyed client or a lost connection
 * ends the source, while other failures leave the flags set so that a later grab tries again.
 */
#include "x11/composite_window.h"

#include <X11/extensions/Xcomposite.h>

#include "x11/grab_screen.h"
#include "x11/window_list.h"
#include "x11/x_display.h"

namespace x11 {

std::unique_ptr<CompositeWindow> CompositeWindow::create(Display* display, Window client, Window frame,
                                                         std::string* error) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // XCompositeNameWindowPixmap came with version 0.2, so 0.1 is refused while 0.2 and 1.0 pass.
  if (!XCompositeQueryExtension(display, &event_base, &error_base) ||
      !XCompositeQueryVersion(display, &major, &minor) || (major == 0 && minor < 2)) {
    *error = "X 服务器不支持窗口合成（XComposite）";
    return nullptr;
  }
  XWindowAttributes attributes{};
  {
    ErrorTrap trap(display);
    // The mask fetched here is OR-ed into the selection below, because XSelectInput replaces this
    // connection's whole mask for the window instead of adding to it.
    const Status ok = XGetWindowAttributes(display, client, &attributes);
    if (!ok || trap.failed()) {
      *error = "要录制的窗口已关闭";
      return nullptr;
    }
    // Structure events tell us of the client's end, maps and reparenting.
    XSelectInput(display, client, attributes.your_event_mask | StructureNotifyMask);
    // XSelectInput has no reply, so a window that vanished after the attributes were read shows up
    // only once the server has been made to answer.
    if (trap.sync_failed()) {
      *error = "要录制的窗口已关闭";
      return nullptr;
    }
  }
  std::unique_ptr<CompositeWindow> source(new CompositeWindow(display, client, frame ? frame : client));
  if (!source->watch_frame()) {
    *error = "无法读取要录制的窗口";
    return nullptr;
  }
  return source;
}

CompositeWindow::CompositeWindow(Display* display, Window client, Window frame)
    : display_(display), client_(client), frame_(frame) {}

// Sends requests on the connection, so the Display must still be open when the source is
// destroyed.
CompositeWindow::~CompositeWindow() {
  damage_.reset();
  image_.reset();
  release_pixmap();
  unredirect();
}

// Leaves stale_ alone: a new source starts with it set, and find_frame sets it after a change of
// frame.
bool CompositeWindow::watch_frame() {
  ErrorTrap trap(display_);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, frame_, &attributes) || trap.failed()) return false;
  // The frame's configure events carry its size and its place on the root.
  XSelectInput(display_, frame_, attributes.your_event_mask | StructureNotifyMask);
  XCompositeRedirectWindow(display_, frame_, CompositeRedirectAutomatic);
  if (trap.sync_failed()) return false;
  // Set only after the server accepted the redirection, so unredirect never undoes one that
  // failed.
  redirected_ = true;
  damage_ = DamageWatch::create(display_, frame_);
  x_ = attributes.x;
  y_ = attributes.y;
  // The border counts on both sides, as it is part of the named pixmap: 800 wide with a border of
  // 2 gives 804.
  width_ = attributes.width + 2 * attributes.border_width;
  height_ = attributes.height + 2 * attributes.border_width;
  return true;
}

void CompositeWindow::unredirect() {
  if (redirected_ && !connection_lost(display_)) {
    ErrorTrap trap(display_);
    XCompositeUnredirectWindow(display_, frame_, CompositeRedirectAutomatic);
  }
  redirected_ = false;
}

void CompositeWindow::release_pixmap() {
  if (pixmap_ && !connection_lost(display_)) {
    ErrorTrap trap(display_);
    XFreePixmap(display_, pixmap_);
  }
  // Zeroed even when the connection is gone, so a second call does nothing.
  pixmap_ = 0;
}

namespace {

// The structure events of the two windows the source watches; other events
// stay in the queue for whoever reads them (the damage watch). Every kind the
// source selects is taken, so that none piles up.
struct Watched {
  Window client, frame;
};

// XCheckIfEvent runs this while it holds the queue, so it must not call Xlib. For these event
// types xany.window overlays the window the event was selected on.
Bool is_watched(Display*, XEvent* event, XPointer arg) {
  const auto* w = reinterpret_cast<const Watched*>(arg);
  switch (event->type) {
    case DestroyNotify:
    case ReparentNotify:
    case ConfigureNotify:
    case MapNotify:
    case UnmapNotify:
    case GravityNotify:  // of no use, but taken so that nothing piles up
    case CirculateNotify:
      return event->xany.window == w->client || event->xany.window == w->frame;
    default:
      return False;
  }
}

}  // namespace

void CompositeWindow::read_events() {
  if (connection_lost(display_) || XEventsQueued(display_, QueuedAfterFlush) == 0) {
    if (connection_lost(display_)) connection_lost_ = true;
    return;
  }
  for (;;) {
    XEvent event;
    Watched watched{client_, frame_};
    if (!XCheckIfEvent(display_, &event, &is_watched, reinterpret_cast<XPointer>(&watched))) break;
    switch (event.type) {
      case DestroyNotify:
        // The client is tested first, so when no manager frames it and both ids are equal, its end
        // counts as destroyed and not as reparented.
        if (event.xdestroywindow.window == client_) {
          destroyed_ = true;
        } else if (event.xdestroywindow.window == frame_) {
          // Also keeps find_frame from taking its shortcut, should the dead frame's id turn up
          // again.
          redirected_ = false;  // the client lives on elsewhere, or its own end follows
          reparented_ = true;
        }
        break;
      case ReparentNotify:
        if (event.xreparent.window == client_) reparented_ = true;
        break;
      case ConfigureNotify:
        if (event.xconfigure.window == frame_) {
          x_ = event.xconfigure.x;
          y_ = event.xconfigure.y;
          const int w = event.xconfigure.width + 2 * event.xconfigure.border_width;
          const int h = event.xconfigure.height + 2 * event.xconfigure.border_width;
          // A mere move updates the position only; the server allocates a new pixmap when the size
          // changes, and the old name would keep showing the old one.
          if (w != width_ || h != height_) {
            width_ = w;
            height_ = h;
            stale_ = true;
          }
        }
        break;
      case MapNotify:
        // Mapping gives a redirected window a fresh pixmap, so an earlier name no longer follows
        // its contents.
        if (event.xmap.window == frame_ || event.xmap.window == client_) stale_ = true;
        break;
      case UnmapNotify:
        if (event.xunmap.window == frame_ || event.xunmap.window == client_) {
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

bool CompositeWindow::find_frame() {
  Window frame = 0;
  {
    ErrorTrap trap(display_);
    frame = top_level_window(display_, client_);
    if (!frame) {
      // Only BadWindow proves that the client is gone; after another error reparented_ stays set
      // and the next grab searches again.
      if (!connection_lost(display_)) destroyed_ = trap.error_code() == BadWindow;
      return false;
    }
  }
  if (frame == frame_ && redirected_) {
    reparented_ = false;
    return true;
  }
  // The old frame's resources must go before frame_ is overwritten, since unredirect uses that id.
  release_pixmap();
  damage_.reset();
  unredirect();
  frame_ = frame;
  // On failure reparented_ is still set and redirected_ is false, so the next grab repeats the
  // whole search.
  if (!watch_frame()) return false;
  reparented_ = false;
  stale_ = true;
  return true;
}

// Clears stale_ only at the very end, so an early return leaves the naming to be tried again; a
// pixmap already stored by then is freed at the start of that attempt.
bool CompositeWindow::name_pixmap() {
  release_pixmap();
  ErrorTrap trap(display_);
  XWindowAttributes client{};
  if (!XGetWindowAttributes(display_, client_, &client)) {
    if (!connection_lost(display_)) destroyed_ = trap.error_code() == BadWindow;
    return false;
  }
  // A minimised window may leave its frame (a title bar alone) on screen.
  if (client.map_state != IsViewable) return false;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, frame_, &attributes) || attributes.map_state != IsViewable) return false;
  const Pixmap pixmap = XCompositeNameWindowPixmap(display_, frame_);
  if (trap.sync_failed()) return false;
  pixmap_ = pixmap;
  x_ = attributes.x;
  y_ = attributes.y;
  width_ = attributes.width + 2 * attributes.border_width;
  height_ = attributes.height + 2 * attributes.border_width;
  // The shared-memory image is reused while the size is unchanged, and the old one is dropped
  // before a new one is made so that the two never coexist.
  if (!image_ || image_->width() != width_ || image_->height() != height_) {
    image_.reset();
    image_ = create_grab_image(display_, width_, height_);
    if (!image_) return false;
  }
  stale_ = false;
  return true;
}

// Says only that a grab is worth trying: a minimised client keeps stale_ set, so this answers
// picture while grab answers nothing.
GrabResult CompositeWindow::poll() {
  read_events();
  if (destroyed_ || connection_lost_) return GrabResult::lost;
  // Damage is taken either way, so that it is cleared before the next grab.
  const bool damaged = !damage_ || damage_->take(0, 0, width_, height_);
  return damaged || stale_ || reparented_ ? GrabResult::picture : GrabResult::nothing;
}

GrabResult CompositeWindow::grab(GrabbedPicture* out) {
  read_events();
  if (destroyed_ || connection_lost_) return GrabResult::lost;
  // The frame comes before the pixmap, because a new frame sets stale_ and so forces the naming
  // below.
  if (reparented_ && !find_frame()) {
    if (connection_lost(display_)) connection_lost_ = true;
    return destroyed_ || connection_lost_ ? GrabResult::lost : GrabResult::nothing;
  }
  if (stale_ && !name_pixmap()) {
    if (connection_lost(display_)) connection_lost_ = true;
    return destroyed_ || connection_lost_ ? GrabResult::lost : GrabResult::nothing;
  }
  // With stale_ clear, pixmap_ is named and image_ has its size; the pixmap's origin is the outer
  // corner of the border.
  if (!image_->read(pixmap_, 0, 0)) {
    if (connection_lost(display_)) {
      connection_lost_ = true;
      return GrabResult::lost;
    }
    stale_ = true;  // resized or unmapped under us: name it again next time
    return GrabResult::nothing;
  }
  *out = picture_of(*image_);
  // The frame is a child of the root: its configure events keep its place.
  out->root_x = x_;
  out->root_y = y_;
  return GrabResult::picture;
}

std::string CompositeWindow::lost_reason() const {
  return connection_lost_ ? "与 X 服务器的连接已断开" : "要录制的窗口已关闭";
}

}  // namespace x11
