/*
 * Tells whether a rectangle of a drawable was drawn into, using one XDamage object whose reports
 * are taken from the event queue and then cleared on the server.
 */
#include "x11/damage_watch.h"

#include "x11/x_display.h"

namespace x11 {

std::unique_ptr<DamageWatch> DamageWatch::create(Display* display, Drawable drawable) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XDamageQueryExtension(display, &event_base, &error_base) || !XDamageQueryVersion(display, &major, &minor))
    return nullptr;
  ErrorTrap trap(display);
  // The id is chosen on the client side, so it is non-zero even when the request fails; only the
  // trap shows the error.
  const Damage damage = XDamageCreate(display, drawable, XDamageReportBoundingBox);
  if (trap.sync_failed() || !damage) return nullptr;
  return std::unique_ptr<DamageWatch>(new DamageWatch(display, damage, event_base));
}

DamageWatch::~DamageWatch() {
  if (connection_lost(display_)) return;
  ErrorTrap trap(display_);
  XDamageDestroy(display_, damage_);
}

bool DamageWatch::take(int x, int y, int width, int height) {
  if (connection_lost(display_)) return true;
  XEventsQueued(display_, QueuedAfterFlush);
  bool reported = false, touched = false;
  XEvent event;
  while (XCheckTypedEvent(display_, event_base_ + XDamageNotify, &event)) {
    const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(event);
    // Drops late reports of another damage object, such as one destroyed with a previous frame.
    if (d.damage != damage_) continue;
    reported = true;
    const XRectangle& a = d.area;
    if (a.x < x + width && a.x + a.width > x && a.y < y + height && a.y + a.height > y) touched = true;
  }
  // Needed even when the rectangle was missed: drawing inside an already reported bounding box
  // raises no new event.
  if (reported) {
    ErrorTrap trap(display_);  // the damage may be gone with its window
    XDamageSubtract(display_, damage_, None, None);
  }
  return touched;
}

}  // namespace x11
