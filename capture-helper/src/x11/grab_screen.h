#pragma once
// Grabbing pixels through MIT-SHM: `ShmGrabImage` is one shared-memory image
// that every grab reuses (no allocation per frame); `ScreenGrab` grabs a
// fixed rectangle of the root window into one.
//
// Threads: used by the thread that owns the Display.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <memory>
#include <string>

#include "x11/grab_source.h"

namespace x11 {

class ShmGrabImage {
 public:
  // An image of the default visual and depth; empty when the server has no
  // MIT-SHM, the segment cannot be made or the pixels are not 32-bit.
  static std::unique_ptr<ShmGrabImage> create(Display* display, int width, int height);
  ~ShmGrabImage();  // detaches and frees the segment and the image
  ShmGrabImage(const ShmGrabImage&) = delete;
  ShmGrabImage& operator=(const ShmGrabImage&) = delete;

  // Reads the image's size of `drawable` at (x, y), which must lie inside it.
  bool read(Drawable drawable, int x, int y);
  // The picture just read.
  GrabbedPicture picture() const;
  int width() const { return image_->width; }
  int height() const { return image_->height; }

 private:
  ShmGrabImage(Display* display, XImage* image);
  Display* display_;
  XImage* image_;
  // The image refers to this block (XShmCreateImage keeps a pointer to it),
  // so it lives exactly as long as the image.
  XShmSegmentInfo segment_{};
  bool attached_ = false;
};

class ScreenGrab : public GrabSource {
 public:
  // The rectangle must lie inside the root window. Empty with `error` when
  // the server offers no MIT-SHM or the segment cannot be made.
  static std::unique_ptr<ScreenGrab> create(Display* display, int x, int y, int width, int height,
                                            std::string* error);

  GrabResult grab(GrabbedPicture* out) override;
  std::string lost_reason() const override;

 private:
  ScreenGrab(Display* display, std::unique_ptr<ShmGrabImage> image, int x, int y);
  Display* display_;
  std::unique_ptr<ShmGrabImage> image_;
  int x_;
  int y_;
};

}  // namespace x11
