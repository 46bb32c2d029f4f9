#pragma once
// Grabbing pixels through MIT-SHM: `ScreenGrab` grabs a fixed rectangle of
// the root window into one shared-memory image that every grab reuses.
//
// Threads: used by the thread that owns the Display.

#include <X11/Xlib.h>

#include <memory>
#include <string>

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
  // The rectangle must lie inside the root window. Empty with `error` when
  // the server offers no MIT-SHM or the segment cannot be made.
  static std::unique_ptr<ScreenGrab> create(Display* display, int x, int y, int width, int height,
                                            std::string* error);

  GrabResult grab(GrabbedPicture* out) override;
  std::string lost_reason() const override;

 private:
  ScreenGrab(Display* display, std::unique_ptr<ShmImage> image, int x, int y);
  Display* display_;
  std::unique_ptr<ShmImage> image_;
  int x_;
  int y_;
};

}  // namespace x11
