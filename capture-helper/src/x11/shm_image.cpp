/*
 * Copies pixels from the X server into client memory. ShmImage sets up one shared segment in
 * create and refills it with each read, overwriting the previous picture; Snapshot wraps a single
 * read and falls back to XGetImage. Callers then use the XImage directly or ask Snapshot for
 * single colours, with a short path for BGRX and mask decoding for other layouts.
 */
#include "x11/shm_image.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>

#include "x11/x_display.h"

namespace x11 {

std::unique_ptr<ShmImage> ShmImage::create(Display* display, int width, int height) {
  if (width <= 0 || height <= 0 || connection_lost(display) || !XShmQueryExtension(display)) return nullptr;
  const int screen = DefaultScreen(display);
  XShmSegmentInfo info{};
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                  nullptr, &info, width, height);
  if (!image) return nullptr;
  // Sized by bytes_per_line, not width × 4, because rows may be padded and the depth may differ.
  // Mode 0600 limits the segment to this user.
  info.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
  if (info.shmid < 0) {
    XDestroyImage(image);
    return nullptr;
  }
  void* address = shmat(info.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(info.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    return nullptr;
  }
  info.shmaddr = image->data = static_cast<char*>(address);
  info.readOnly = False;
  ErrorTrap trap(display);
  // XShmAttach only queues the request, so the sync is what shows a refusal, for instance by a
  // server on another machine. It must also come before the removal mark below, so that the server
  // has attached by then.
  const bool attached = XShmAttach(display, &info) && !trap.sync_failed();
  // Marked for removal now: it goes away once both sides have detached.
  shmctl(info.shmid, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(info.shmaddr);
    // The pixels are shared memory, not heap memory: XDestroyImage would pass a non-null data
    // pointer to free().
    image->data = nullptr;
    XDestroyImage(image);
    return nullptr;
  }
  return std::unique_ptr<ShmImage>(new ShmImage(display, image, info));
}

ShmImage::ShmImage(Display* display, XImage* image, XShmSegmentInfo info)
    : display_(display), image_(image), info_(info) {
  // XShmCreateImage kept a pointer to the caller's segment record; every later
  // XShmGetImage reads it, so it must point at our own copy.
  image_->obdata = reinterpret_cast<char*>(&info_);
}

ShmImage::~ShmImage() {
  // With the connection gone there is no server to tell, but the local mapping and the XImage must
  // still be released.
  if (!connection_lost(display_)) {
    ErrorTrap trap(display_);
    XShmDetach(display_, &info_);
  }
  shmdt(info_.shmaddr);
  image_->data = nullptr;
  XDestroyImage(image_);
}

bool ShmImage::read(Drawable drawable, int x, int y) {
  if (connection_lost(display_)) return false;
  ErrorTrap trap(display_);
  // The request waits for its reply, which carries any error: no extra round
  // trip is needed to see it (this runs once per recorded frame).
  const Status ok = XShmGetImage(display_, drawable, image_, x, y, AllPlanes);
  return ok && !trap.failed();
}

std::unique_ptr<Snapshot> Snapshot::take(Display* display, Drawable drawable, int x, int y, int width,
                                         int height) {
  if (width <= 0 || height <= 0 || connection_lost(display)) return nullptr;
  std::unique_ptr<Snapshot> snapshot(new Snapshot);
  // A failed read also leads to the XGetImage attempt below, not just a missing extension; the
  // unused segment is freed when this statement ends.
  if (auto shm = ShmImage::create(display, width, height); shm && shm->read(drawable, x, y)) {
    snapshot->shm_ = std::move(shm);
    return snapshot;
  }
  if (connection_lost(display)) return nullptr;
  ErrorTrap trap(display);
  XImage* image = XGetImage(display, drawable, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (trap.sync_failed() || !image) {
    if (image) XDestroyImage(image);
    return nullptr;
  }
  snapshot->plain_ = image;
  return snapshot;
}

Snapshot::~Snapshot() {
  if (plain_) XDestroyImage(plain_);
}

XImage* Snapshot::image() const { return shm_ ? shm_->image() : plain_; }

bool Snapshot::is_bgrx() const {
  // Depth alone does not settle the layout, so pixel size, byte order and all three masks must
  // match before bytes may be read directly.
  const XImage* i = image();
  return i->bits_per_pixel == 32 && i->byte_order == LSBFirst && i->red_mask == 0xFF0000 &&
         i->green_mask == 0xFF00 && i->blue_mask == 0xFF;
}

namespace {

// A channel under `mask` scaled to 0..255.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
  // A zero mask would lead to an oversized shift and a division by zero below.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long max = mask >> shift;
  const unsigned long value = (pixel & mask) >> shift;
  // Adding max / 2 rounds to nearest. For mask 0xF800 the shift is 11 and max 31, so value 16
  // gives (4080 + 15) / 31 = 132, and 31 gives 255.
  return static_cast<std::uint32_t>((value * 255 + max / 2) / max);
}

}  // namespace

std::uint32_t Snapshot::pixel_rgb(int x, int y) const {
  XImage* i = image();
  if (is_bgrx()) {
    const auto* row = reinterpret_cast<const unsigned char*>(i->data) + static_cast<std::size_t>(y) * i->bytes_per_line;
    const unsigned char* p = row + static_cast<std::size_t>(x) * 4;
    // Bytes 33 22 11 xx in memory give 0x112233; the fourth byte is ignored.
    return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
  }
  const unsigned long pixel = XGetPixel(i, x, y);
  return (channel(pixel, i->red_mask) << 16) | (channel(pixel, i->green_mask) << 8) | channel(pixel, i->blue_mask);
}

}  // namespace x11
