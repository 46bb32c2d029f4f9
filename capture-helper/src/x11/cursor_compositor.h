#pragma once
// Draws the mouse pointer into a grabbed picture: the pointer's image and
// position come from XFixes (the server composes no pointer into grabs).
// XFixes hands the image as premultiplied ARGB, one pixel per `unsigned long`
// (8 bytes on 64-bit systems, not 4), which is blended "over" the BGRX
// picture.
//
// Threads: used by the thread that owns the Display.

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>

#include "x11/grab_source.h"

namespace x11 {

// Blends a premultiplied ARGB pointer image (`pixels`, `width` × `height`,
// one pixel per unsigned long) with its top-left corner at (`left`, `top`)
// of `picture`'s coordinates into the picture, clipped to it.
void blend_cursor(const unsigned long* pixels, int width, int height, int left, int top, GrabbedPicture& picture);

class CursorCompositor {
 public:
  // Empty when the server has no XFixes.
  static std::unique_ptr<CursorCompositor> create(Display* display);

  // Draws the pointer where it is now, when it lies over the picture.
  void draw(GrabbedPicture& picture);

 private:
  explicit CursorCompositor(Display* display) : display_(display) {}
  Display* display_;
};

}  // namespace x11
