#include "x11/grab_screen.h"

#include "x11/x_display.h"

namespace x11 {

std::unique_ptr<ShmImage> create_grab_image(Display* display, int width, int height) {
  auto image = ShmImage::create(display, width, height);
  if (!image || image->image()->bits_per_pixel != 32) return nullptr;
  return image;
}

GrabbedPicture picture_of(const ShmImage& image) {
  const XImage* x = image.image();
  GrabbedPicture p;
  p.pixels = reinterpret_cast<std::uint8_t*>(x->data);
  p.stride = x->bytes_per_line;
  p.width = x->width;
  p.height = x->height;
  return p;
}

std::unique_ptr<ScreenGrab> ScreenGrab::create(Display* display, int x, int y, int width, int height,
                                               std::string* error) {
  auto image = create_grab_image(display, width, height);
  if (!image) {
    *error = "X 服务器不支持共享内存截屏（MIT-SHM）";
    return nullptr;
  }
  return std::unique_ptr<ScreenGrab>(new ScreenGrab(display, std::move(image), x, y));
}

ScreenGrab::ScreenGrab(Display* display, std::unique_ptr<ShmImage> image, int x, int y)
    : display_(display), image_(std::move(image)), x_(x), y_(y) {}

GrabResult ScreenGrab::grab(GrabbedPicture* out) {
  if (!image_->read(DefaultRootWindow(display_), x_, y_))
    return connection_lost(display_) ? GrabResult::lost : GrabResult::nothing;
  *out = picture_of(*image_);
  out->root_x = x_;
  out->root_y = y_;
  return GrabResult::picture;
}

std::string ScreenGrab::lost_reason() const { return "与 X 服务器的连接已断开"; }

}  // namespace x11
