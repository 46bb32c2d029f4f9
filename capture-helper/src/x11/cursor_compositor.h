#pragma once
// Draws the mouse pointer into a grabbed picture: the pointer's image and
// position come from XFixes (the server composes no pointer into grabs).
// XFixes hands the image as premultiplied ARGB, one pixel per `unsigned long`
// (8 bytes on 64-bit systems, not 4), which is blended "over" the BGRX
// picture.
//
// Threads: used by the thread that owns the Display.

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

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

  // Reads the pointer now (one round trip): true when its image or place
  // differs from what was last drawn and the old or the new one touches the
  // area of `last_picture` (root coordinates and size of the last grab).
  bool poll(const GrabbedPicture& last_picture);

  // Draws the pointer into the picture, as the last poll read it (read now
  // when there was none since the last draw), when it lies over it.
  void draw(GrabbedPicture& picture);

 private:
  struct CursorFree {
    void operator()(XFixesCursorImage* c) const;
  };
  // What was drawn: image serial and top-left corner on the root.
  struct Drawn {
    unsigned long serial = 0;
    int left = 0, top = 0, width = 0, height = 0;
    bool valid = false;
  };
  explicit CursorCompositor(Display* display) : display_(display) {}
  void read();
  Display* display_;
  std::unique_ptr<XFixesCursorImage, CursorFree> cursor_;
  Drawn drawn_;
};

}  // namespace x11
