/*
 * Reads the mouse pointer through XFixes and blends it into grabbed pictures. A poll fetches the
 * pointer and compares it with the record of the last drawing, to tell whether a new picture is
 * needed. Drawing uses up the fetched pointer and renews that record, so the two calls share one
 * round trip when poll comes first.
 */
#include "x11/cursor_compositor.h"


#include <algorithm>

#include "x11/x_display.h"

namespace x11 {

void blend_cursor(const unsigned long* pixels, int width, int height, int left, int top, GrabbedPicture& picture) {
  const int x0 = std::max(0, left);
  const int y0 = std::max(0, top);
  // Clips to the picture: a 24 pixel wide pointer at left = -5 covers columns 0 to 18, starting
  // from its own column 5.
  const int x1 = std::min(picture.width, left + width);
  const int y1 = std::min(picture.height, top + height);
  for (int y = y0; y < y1; ++y) {
    const unsigned long* src = pixels + static_cast<std::ptrdiff_t>(y - top) * width + (x0 - left);
    std::uint8_t* dst = picture.pixels + static_cast<std::ptrdiff_t>(y) * picture.stride + x0 * 4;
    for (int x = x0; x < x1; ++x, ++src, dst += 4) {
      const auto argb = static_cast<std::uint32_t>(*src);
      const unsigned a = argb >> 24;
      if (a == 0) continue;
      // Adding 127 rounds the division to the nearest value: alpha 128 and colour 128 over 100
      // give 128 + (12700 + 127) / 255 = 178. The cap at 255 stops a byte from wrapping when a
      // colour exceeds its alpha.
      const unsigned inv = 255 - a;
      // Premultiplied "over": out = src + dst × (1 − alpha).
      dst[0] = static_cast<std::uint8_t>(std::min(255u, (argb & 0xff) + (dst[0] * inv + 127) / 255));
      dst[1] = static_cast<std::uint8_t>(std::min(255u, ((argb >> 8) & 0xff) + (dst[1] * inv + 127) / 255));
      dst[2] = static_cast<std::uint8_t>(std::min(255u, ((argb >> 16) & 0xff) + (dst[2] * inv + 127) / 255));
    }
  }
}

std::unique_ptr<CursorCompositor> CursorCompositor::create(Display* display) {
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(display, &event_base, &error_base)) return nullptr;
  int major = 0, minor = 0;
  XFixesQueryVersion(display, &major, &minor);
  if (major < 1) return nullptr;
  return std::unique_ptr<CursorCompositor>(new CursorCompositor(display));
}

void CursorCompositor::CursorFree::operator()(XFixesCursorImage* c) const {
  if (c) XFree(c);
}

void CursorCompositor::read() {
  cursor_.reset();
  if (connection_lost(display_)) return;
  // A reply carries its own error: no round trip beyond the request.
  ErrorTrap trap(display_);
  cursor_.reset(XFixesGetCursorImage(display_));
}

namespace {

// Strict comparisons: a pointer starting at column 100 does not touch a picture covering columns 0
// to 99.
bool touches(int left, int top, int width, int height, const GrabbedPicture& p) {
  return left < p.root_x + p.width && left + width > p.root_x && top < p.root_y + p.height && top + height > p.root_y;
}

}  // namespace

bool CursorCompositor::poll(const GrabbedPicture& last_picture) {
  read();
  if (!cursor_) return drawn_.valid;  // gone: what was drawn must go too
  // XFixes reports where the hot spot is; x = 100 with xhot = 4 puts the image's left edge at 96.
  const int left = cursor_->x - cursor_->xhot, top = cursor_->y - cursor_->yhot;
  const bool same = drawn_.valid && drawn_.serial == cursor_->cursor_serial && drawn_.left == left &&
                    drawn_.top == top;
  // drawn_ is changed by draw alone, so a difference is reported again at each poll until a
  // picture is drawn.
  if (same) return false;
  const bool now_over = touches(left, top, cursor_->width, cursor_->height, last_picture);
  const bool was_over =
      drawn_.valid && touches(drawn_.left, drawn_.top, drawn_.width, drawn_.height, last_picture);
  return now_over || was_over;
}

void CursorCompositor::draw(GrabbedPicture& picture) {
  if (!cursor_) read();
  // Cleared first, so that a failed read is remembered as no pointer drawn.
  drawn_ = Drawn{};
  if (!cursor_) return;
  const int left = cursor_->x - cursor_->xhot;
  const int top = cursor_->y - cursor_->yhot;
  drawn_ = Drawn{cursor_->cursor_serial, left, top, cursor_->width, cursor_->height, true};
  blend_cursor(cursor_->pixels, cursor_->width, cursor_->height, left - picture.root_x, top - picture.root_y,
               picture);
  cursor_.reset();  // the next draw reads afresh unless a poll comes first
}

}  // namespace x11
