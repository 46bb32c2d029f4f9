#pragma once
// Grabbing pixels through MIT-SHM: `ScreenGrab` grabs a fixed rectangle of
// a display (a monitor of the root window) into one shared-memory image that
// every grab reuses. RandR tells it when the screen's layout changes (and it
// looks once a second, for monitors set by hand, which change without an
// event); a display that goes away, or shrinks so that the rectangle no
// longer lies on it, ends the source.
//
// Threads: used by the thread that owns the Display.

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "x11/damage_watch.h"
#include "x11/grab_source.h"
#include "x11/shm_image.h"

namespace x11 {

// A 32-bit shared-memory image for the recorder's grabs (no allocation per
// frame); empty when the server has no MIT-SHM, the segment cannot be made or
// the pixels are not 32-bit.
std::unique_ptr<ShmImage> create_grab_image(Display* display, int width, int height);
// The picture an image just read holds.
GrabbedPicture picture_of(const ShmImage& image);

class ScreenGrab : public GrabSource {
 public:
  // The rectangle must lie inside the root window, on the monitor
  // `monitor_id`. Empty with `error` when the server offers no MIT-SHM or the
  // segment cannot be made.
  static std::unique_ptr<ScreenGrab> create(Display* display, std::uint32_t monitor_id, int x, int y, int width,
                                            int height, std::string* error);

  GrabResult poll() override;
  GrabResult grab(GrabbedPicture* out) override;
  std::string lost_reason() const override;

 private:
  ScreenGrab(Display* display, std::unique_ptr<ShmImage> image, std::uint32_t monitor_id, int x, int y);
  void read_layout_events();
  bool layout_still_fits();  // reads RandR's events, looks when due
  bool still_on_display();  // false with `lost_reason_` when the display is gone or too small

  Display* display_;
  std::unique_ptr<ShmImage> image_;
  std::uint32_t monitor_id_;
  int x_;
  int y_;
  int randr_event_base_ = -1;  // -1: no RandR
  bool layout_changed_ = false;
  std::int64_t next_look_ = 0;  // monotonic ns: monitors made by hand change without an event
  std::string lost_reason_;
  std::unique_ptr<DamageWatch> damage_;  // empty: every poll says changed
};

}  // namespace x11
