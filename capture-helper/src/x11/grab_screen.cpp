#include "x11/grab_screen.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "x11/x_display.h"

namespace x11 {

std::unique_ptr<ShmGrabImage> ShmGrabImage::create(Display* display, int width, int height) {
  if (width <= 0 || height <= 0 || connection_lost(display) || !XShmQueryExtension(display)) return nullptr;
  const int screen = DefaultScreen(display);
  std::unique_ptr<ShmGrabImage> grab;
  {
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                    nullptr, nullptr, width, height);
    if (!image) return nullptr;
    grab.reset(new ShmGrabImage(display, image));
  }
  XImage* image = grab->image_;
  if (image->bits_per_pixel != 32) return nullptr;
  XShmSegmentInfo& seg = grab->segment_;
  image->obdata = reinterpret_cast<char*>(&seg);
  seg.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height),
                     IPC_CREAT | 0600);
  if (seg.shmid < 0) return nullptr;
  void* address = shmat(seg.shmid, nullptr, 0);
  // Marked for removal at once: it goes away when both sides have detached.
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(seg.shmid, IPC_RMID, nullptr);
    return nullptr;
  }
  seg.shmaddr = image->data = static_cast<char*>(address);
  seg.readOnly = False;
  ErrorTrap trap(display);
  const bool attached = XShmAttach(display, &seg) && !trap.sync_failed();
  shmctl(seg.shmid, IPC_RMID, nullptr);
  if (!attached) return nullptr;
  grab->attached_ = true;
  return grab;
}

ShmGrabImage::ShmGrabImage(Display* display, XImage* image) : display_(display), image_(image) {}

ShmGrabImage::~ShmGrabImage() {
  if (attached_ && !connection_lost(display_)) {
    ErrorTrap trap(display_);
    XShmDetach(display_, &segment_);
  }
  if (segment_.shmaddr) shmdt(segment_.shmaddr);
  image_->data = nullptr;
  image_->obdata = nullptr;
  XDestroyImage(image_);
}

bool ShmGrabImage::read(Drawable drawable, int x, int y) {
  if (connection_lost(display_)) return false;
  ErrorTrap trap(display_);
  // The reply carries any error, so no extra round trip is needed to see it.
  const Status ok = XShmGetImage(display_, drawable, image_, x, y, AllPlanes);
  return ok && !trap.failed();
}

GrabbedPicture ShmGrabImage::picture() const {
  GrabbedPicture p;
  p.pixels = reinterpret_cast<std::uint8_t*>(image_->data);
  p.stride = image_->bytes_per_line;
  p.width = image_->width;
  p.height = image_->height;
  return p;
}

std::unique_ptr<ScreenGrab> ScreenGrab::create(Display* display, int x, int y, int width, int height,
                                               std::string* error) {
  auto image = ShmGrabImage::create(display, width, height);
  if (!image) {
    *error = "X 服务器不支持共享内存截屏（MIT-SHM）";
    return nullptr;
  }
  return std::unique_ptr<ScreenGrab>(new ScreenGrab(display, std::move(image), x, y));
}

ScreenGrab::ScreenGrab(Display* display, std::unique_ptr<ShmGrabImage> image, int x, int y)
    : display_(display), image_(std::move(image)), x_(x), y_(y) {}

GrabResult ScreenGrab::grab(GrabbedPicture* out) {
  if (!image_->read(DefaultRootWindow(display_), x_, y_))
    return connection_lost(display_) ? GrabResult::lost : GrabResult::nothing;
  *out = image_->picture();
  out->root_x = x_;
  out->root_y = y_;
  return GrabResult::picture;
}

std::string ScreenGrab::lost_reason() const { return "与 X 服务器的连接已断开"; }

}  // namespace x11
