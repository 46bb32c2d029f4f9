#pragma once
// Whether anything was drawn into a drawable since the last look (XDamage):
// the server reports each growth of the damaged area; every look takes the
// reports that came and clears the damage, so the next drawing is reported
// again. A grab made after a look sees everything the cleared damage stood
// for (the clearing request goes before it on the same connection).
//
// Threads: used by the thread that owns the Display; only XDamage's events
// are taken from the queue.

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <memory>

namespace x11 {

class DamageWatch {
 public:
  // Empty when the server has no DAMAGE or the drawable is gone.
  static std::unique_ptr<DamageWatch> create(Display* display, Drawable drawable);
  ~DamageWatch();
  DamageWatch(const DamageWatch&) = delete;
  DamageWatch& operator=(const DamageWatch&) = delete;

  // True when damage reported since the last call touches the rectangle
  // (drawable coordinates); clears what was reported either way.
  bool take(int x, int y, int width, int height);

 private:
  DamageWatch(Display* display, Damage damage, int event_base)
      : display_(display), damage_(damage), event_base_(event_base) {}
  Display* display_;
  Damage damage_;
  int event_base_;
};

}  // namespace x11
