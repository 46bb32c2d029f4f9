#include "x11/cursor_compositor.h"

#include <X11/extensions/Xfixes.h>

#include <algorithm>

#include "x11/x_display.h"

namespace x11 {

void blend_cursor(const unsigned long* pixels, int width, int height, int left, int top, GrabbedPicture& picture) {
  const int x0 = std::max(0, left);
  const int y0 = std::max(0, top);
  const int x1 = std::min(picture.width, left + width);
  const int y1 = std::min(picture.height, top + height);
  for (int y = y0; y < y1; ++y) {
    const unsigned long* src = pixels + static_cast<std::ptrdiff_t>(y - top) * width + (x0 - left);
    std::uint8_t* dst = picture.pixels + static_cast<std::ptrdiff_t>(y) * picture.stride + x0 * 4;
    for (int x = x0; x < x1; ++x, ++src, dst += 4) {
      const auto argb = static_cast<std::uint32_t>(*src);
      const unsigned a = argb >> 24;
      if (a == 0) continue;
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

void CursorCompositor::draw(GrabbedPicture& picture) {
  if (connection_lost(display_)) return;
  XFixesCursorImage* cursor = nullptr;
  {
    ErrorTrap trap(display_);
    cursor = XFixesGetCursorImage(display_);
  }
  if (!cursor) return;
  const int left = cursor->x - cursor->xhot - picture.root_x;
  const int top = cursor->y - cursor->yhot - picture.root_y;
  blend_cursor(cursor->pixels, cursor->width, cursor->height, left, top, picture);
  XFree(cursor);
}

}  // namespace x11
