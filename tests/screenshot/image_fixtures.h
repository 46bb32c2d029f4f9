#pragma once
// Small images made at test time with gdk-pixbuf: a known pattern in any
// of the encodings the screenshot code reads.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace test_support {

// A width × height image whose pixel (x, y) is (x, y, x + y, alpha), encoded
// as `type` ("png", "jpeg", "bmp", "tiff"). Alpha only for png and tiff.
inline std::string pattern_image(int width, int height, const char* type = "png", bool alpha = true,
                                 std::uint8_t alpha_value = 200) {
  const bool with_alpha = alpha && (std::string(type) == "png" || std::string(type) == "tiff");
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, with_alpha, 8, width, height);
  const int stride = gdk_pixbuf_get_rowstride(p), n = gdk_pixbuf_get_n_channels(p);
  guchar* px = gdk_pixbuf_get_pixels(p);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      guchar* d = px + y * stride + x * n;
      d[0] = guchar(x), d[1] = guchar(y), d[2] = guchar(x + y);
      if (with_alpha) d[3] = alpha_value;
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* e = nullptr;
  const bool ok = gdk_pixbuf_save_to_buffer(p, &buffer, &size, type, &e, nullptr);
  g_object_unref(p);
  if (!ok) {
    std::string why = e ? e->message : "?";
    if (e) g_error_free(e);
    throw std::runtime_error("cannot encode " + std::string(type) + ": " + why);
  }
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

// The pixels of an encoded image as RGBA rows, plus its size.
struct Pixels {
  int width = 0;
  int height = 0;
  std::string rgba;
};

inline Pixels decode_pixels(const std::string& bytes) {
  GdkPixbufLoader* l = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(l, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(l, nullptr);
  Pixels out;
  if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(l)) {
    out.width = gdk_pixbuf_get_width(p);
    out.height = gdk_pixbuf_get_height(p);
    const int stride = gdk_pixbuf_get_rowstride(p), n = gdk_pixbuf_get_n_channels(p);
    const guchar* px = gdk_pixbuf_read_pixels(p);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        const guchar* s = px + y * stride + x * n;
        out.rgba.append(reinterpret_cast<const char*>(s), 3);
        out.rgba.push_back(n == 4 ? char(s[3]) : char(0xff));
      }
  }
  g_object_unref(l);
  return out;
}

// The rectangle of an encoded image, encoded as PNG (as the Shot view
// renders a selection without annotations).
inline std::string crop_png(const std::string& bytes, int x, int y, int width, int height) {
  GdkPixbufLoader* l = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(l, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(l, nullptr);
  GdkPixbuf* whole = gdk_pixbuf_loader_get_pixbuf(l);
  std::string out;
  if (whole) {
    GdkPixbuf* part = gdk_pixbuf_new_subpixbuf(whole, x, y, width, height);
    gchar* buffer = nullptr;
    gsize size = 0;
    if (gdk_pixbuf_save_to_buffer(part, &buffer, &size, "png", nullptr, nullptr)) out.assign(buffer, size);
    g_free(buffer);
    g_object_unref(part);
  }
  g_object_unref(l);
  return out;
}

// A PNG signature and IHDR chunk claiming width × height, with nothing after.
inline std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  std::string b("\x89PNG\r\n\x1a\n", 8);
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(char((v >> s) & 0xff));
  };
  be32(13);
  b += "IHDR";
  be32(width);
  be32(height);
  b += std::string("\x08\x06\x00\x00\x00", 5);
  be32(0);  // CRC, unchecked here
  return b;
}

}  // namespace test_support
