#pragma once
// Reading pixels of a drawable (the root window) into client memory.
//
// ShmImage reads through MIT-SHM into a shared-memory segment it owns; it can
// be read again and again (one segment for many frames). Snapshot is one
// picture taken with MIT-SHM when the server offers it, else with XGetImage.
// Both are used by the thread that owns the Display; neither is shared.
//
// Pixels of the default visual at depth 24/32 come as BGRX (the fourth byte is
// junk); pixel_rgb() decodes any TrueColor layout.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>

namespace x11 {

class ShmImage {
 public:
  // An image of width × height pixels of the default visual and depth; empty
  // when the server has no MIT-SHM or the segment cannot be made.
  static std::unique_ptr<ShmImage> create(Display* display, int width, int height);
  ~ShmImage();  // detaches and frees the segment and the XImage
  ShmImage(const ShmImage&) = delete;
  ShmImage& operator=(const ShmImage&) = delete;

  // Reads the rectangle at (x, y) of `drawable`, which must lie inside it.
  bool read(Drawable drawable, int x, int y);
  XImage* image() const { return image_; }
  int width() const { return image_->width; }
  int height() const { return image_->height; }

 private:
  ShmImage(Display* display, XImage* image, XShmSegmentInfo info);
  Display* display_;
  XImage* image_;
  XShmSegmentInfo info_;
};

// One picture of a rectangle of a drawable.
class Snapshot {
 public:
  // Empty when the rectangle cannot be read (outside the drawable, a lost
  // connection, a server error).
  static std::unique_ptr<Snapshot> take(Display* display, Drawable drawable, int x, int y, int width,
                                        int height);
  ~Snapshot();
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  int width() const { return image()->width; }
  int height() const { return image()->height; }
  XImage* image() const;
  // True when rows hold 4-byte BGRX pixels (little-endian 0x00RRGGBB words).
  bool is_bgrx() const;
  // The pixel at (x, y) as 0xRRGGBB.
  std::uint32_t pixel_rgb(int x, int y) const;

 private:
  Snapshot() = default;
  std::unique_ptr<ShmImage> shm_;
  XImage* plain_ = nullptr;  // from XGetImage
};

}  // namespace x11
