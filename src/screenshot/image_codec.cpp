/*
 * Decodes image bytes through GdkPixbuf and hands the picture out as PNG, JPEG or raw RGBA.
 * decode_image() settles the format, lets png_size() check a PNG's header, then feeds a loader
 * whose size signal reaches on_size_prepared(); both checks share the limits in size_refusal().
 * The result lives in DecodedImage's Impl, which the accessors and encoders read, so they need an
 * object that decode_image() filled and that has not been moved from.
 */
#include "screenshot/image_codec.h"

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace screenshot {

namespace {

// Releases one reference, so a PixbufPtr must be given a reference of its own.
struct PixbufUnref {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

struct LoaderUnref {
  void operator()(GdkPixbufLoader* l) const {
    // A loader must be closed before it goes; closing twice only warns.
    gdk_pixbuf_loader_close(l, nullptr);
    g_object_unref(l);
  }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, LoaderUnref>;

// Takes ownership: the message is copied before the error is freed, and the caller must not use
// `e` afterwards. A null error gives the fallback.
std::string take_error(GError* e, const char* fallback) {
  std::string text = e && e->message ? e->message : fallback;
  if (e) g_error_free(e);
  return text;
}

const char* loader_type(ImageFormat f) {
  switch (f) {
    case ImageFormat::png: return "png";
    case ImageFormat::jpeg: return "jpeg";
    case ImageFormat::bmp: return "bmp";
    case ImageFormat::tiff: return "tiff";
  }
  return "png";
}

// Most significant byte first, as PNG stores numbers: 00 00 07 80 gives 1920. The uint8_t casts
// keep bytes from 0x80 up from being sign-extended. The caller makes sure that four bytes exist at
// `at`.
std::uint32_t read_be32(std::string_view b, std::size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

constexpr std::string_view png_signature{"\x89PNG\r\n\x1a\n", 8};

// What the loader's size-prepared signal learnt; a size beyond the bounds
// makes the loader stop before it allocates the pixels.
struct SizeWatch {
  // Set inside the signal handler and read by decode_image() after each loader call.
  std::optional<std::string> refusal;
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* watch = static_cast<SizeWatch*>(data);
  // Returning here keeps a negative size from becoming a huge unsigned number in the casts below.
  if (width <= 0 || height <= 0) return;
  watch->refusal = size_refusal(std::uint64_t(width), std::uint64_t(height));
  // A size of zero tells the decoder to stop without allocating anything.
  if (watch->refusal) gdk_pixbuf_loader_set_size(loader, 0, 0);
}

}  // namespace

std::optional<std::string> size_refusal(std::uint64_t width, std::uint64_t height) {
  // The sides are tested first, so the product is formed only for sides within the limit. It
  // assumes 4 bytes per pixel: 1920×1080 counts as 8294400 bytes.
  if (width > max_image_side || height > max_image_side || width * height * 4 > max_image_bytes)
    return fmt::format("图片过大（{}×{}），无法处理", width, height);
  return std::nullopt;
}

// Goes by the leading bytes alone, so a wrong file extension does not matter.
std::optional<ImageFormat> sniff_format(std::string_view b) {
  if (b.starts_with(png_signature)) return ImageFormat::png;
  if (b.size() >= 3 && std::uint8_t(b[0]) == 0xFF && std::uint8_t(b[1]) == 0xD8 && std::uint8_t(b[2]) == 0xFF)
    return ImageFormat::jpeg;
  if (b.starts_with("BM")) return ImageFormat::bmp;
  // The explicit length 4 keeps the zero byte: without it "II*\0" would be cut to three characters
  // and "MM\0*" to two. The two forms are little-endian and big-endian TIFF.
  if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4)))
    return ImageFormat::tiff;
  return std::nullopt;
}

// Reads the size from the first 29 bytes without decoding pixels: 8 of signature, 8 of chunk
// length and type, 13 of IHDR data. The data starts at 16, so the width is at 16 and the height at
// 20.
std::optional<PngSize> png_size(std::string_view bytes, std::string* error) {
  // Signature, then the IHDR chunk: length 13, "IHDR", width, height.
  if (bytes.size() < 8 + 8 + 13 || !bytes.starts_with(png_signature) || read_be32(bytes, 8) != 13 ||
      bytes.substr(12, 4) != "IHDR") {
    if (error) *error = "不是有效的 PNG 图片";
    return std::nullopt;
  }
  const PngSize size{read_be32(bytes, 16), read_be32(bytes, 20)};
  if (size.width == 0 || size.height == 0) {
    if (error) *error = "不是有效的 PNG 图片";
    return std::nullopt;
  }
  if (auto refusal = size_refusal(size.width, size.height)) {
    if (error) *error = *refusal;
    return std::nullopt;
  }
  return size;
}

struct DecodedImage::Impl {
  PixbufPtr pixbuf;
};

DecodedImage::DecodedImage() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, after Impl is defined, because destroying it needs the complete type.
DecodedImage::~DecodedImage() = default;
DecodedImage::DecodedImage(DecodedImage&&) noexcept = default;
DecodedImage& DecodedImage::operator=(DecodedImage&&) noexcept = default;

std::uint32_t DecodedImage::width() const { return std::uint32_t(gdk_pixbuf_get_width(impl_->pixbuf.get())); }
std::uint32_t DecodedImage::height() const { return std::uint32_t(gdk_pixbuf_get_height(impl_->pixbuf.get())); }
bool DecodedImage::has_alpha() const { return gdk_pixbuf_get_has_alpha(impl_->pixbuf.get()); }

std::optional<DecodedImage> decode_image(std::string_view bytes, std::optional<ImageFormat> format,
                                         std::string* error) {
  auto fail = [&](std::string text) -> std::optional<DecodedImage> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  if (!format) format = sniff_format(bytes);
  if (!format) return fail("不支持的图片格式");
  // An oversized or malformed PNG header is refused before a loader even exists.
  if (*format == ImageFormat::png) {
    std::string why;
    if (!png_size(bytes, &why)) return fail(why);
  }

  GError* e = nullptr;
  LoaderPtr loader(gdk_pixbuf_loader_new_with_type(loader_type(*format), &e));
  if (!loader) return fail(take_error(e, "无法解码图片"));
  SizeWatch watch;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &watch);

  const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                               bytes.size(), &e);
  // Looked at before the write result: stopping the decoder can make the loader fail as well, and
  // the refusal is the more useful message. The loader's own error is then freed unused.
  if (watch.refusal) {
    if (e) g_error_free(e);
    return fail(*watch.refusal);
  }
  if (!written) return fail(take_error(e, "无法解码图片"));
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &e);
  // Checked again because a loader may do part of its decoding only when it is closed, so the size
  // signal can come this late.
  if (watch.refusal) {
    if (e) g_error_free(e);
    return fail(*watch.refusal);
  }
  if (!closed) return fail(take_error(e, "无法解码图片"));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return fail("无法解码图片");

  DecodedImage image;
  // The loader only lends its pixbuf; the extra reference keeps the picture alive after the loader
  // is released on return.
  image.impl_->pixbuf.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
  return image;
}

std::optional<std::string> DecodedImage::encode_png(std::string* error) const {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* e = nullptr;
  if (!gdk_pixbuf_save_to_buffer(impl_->pixbuf.get(), &buffer, &size, "png", &e, nullptr)) {
    if (error) *error = take_error(e, "无法编码 PNG");
    return std::nullopt;
  }
  // Copied into a string because the buffer belongs to GLib's allocator and has to go back through
  // g_free().
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

std::optional<std::string> DecodedImage::encode_jpeg_rgb(int quality, std::string* error) const {
  GdkPixbuf* source = impl_->pixbuf.get();
  PixbufPtr rgb;
  // JPEG has no alpha channel, so such a picture is first copied into a three-channel one; others
  // are encoded directly.
  if (gdk_pixbuf_get_has_alpha(source)) {
    // Drop the alpha channel: each pixel keeps its colour as stored.
    const int w = gdk_pixbuf_get_width(source), h = gdk_pixbuf_get_height(source);
    rgb.reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h));
    if (!rgb) {
      if (error) *error = "内存不足";
      return std::nullopt;
    }
    const int in_stride = gdk_pixbuf_get_rowstride(source), out_stride = gdk_pixbuf_get_rowstride(rgb.get());
    const int channels = gdk_pixbuf_get_n_channels(source);
    const guchar* in = gdk_pixbuf_read_pixels(source);
    guchar* out = gdk_pixbuf_get_pixels(rgb.get());
    for (int y = 0; y < h; ++y) {
      // Rows are found by stride, since they may end in padding: 5 RGB pixels take 15 bytes, but a
      // row may occupy 16.
      const guchar* s = in + std::ptrdiff_t(y) * in_stride;
      guchar* d = out + std::ptrdiff_t(y) * out_stride;
      for (int x = 0; x < w; ++x, s += channels, d += 3) std::memcpy(d, s, 3);
    }
    // Only borrowed: `rgb` keeps the copy alive until the function returns.
    source = rgb.get();
  }
  // The save options are passed as text, and this string has to live through the call.
  const std::string q = std::to_string(quality);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* e = nullptr;
  if (!gdk_pixbuf_save_to_buffer(source, &buffer, &size, "jpeg", &e, "quality", q.c_str(), nullptr)) {
    if (error) *error = take_error(e, "无法编码 JPEG");
    return std::nullopt;
  }
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

std::string DecodedImage::rgba() const {
  GdkPixbuf* p = impl_->pixbuf.get();
  const int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p);
  const int stride = gdk_pixbuf_get_rowstride(p), channels = gdk_pixbuf_get_n_channels(p);
  const guchar* in = gdk_pixbuf_read_pixels(p);
  // Prefilled with 0xff so that pixels without alpha come out opaque: the three-byte copies below
  // never touch the fourth byte.
  std::string out(std::size_t(w) * std::size_t(h) * 4, '\xff');
  auto* d = reinterpret_cast<unsigned char*>(out.data());
  for (int y = 0; y < h; ++y) {
    const guchar* s = in + std::ptrdiff_t(y) * stride;
    // Four channels already match the output layout, so the row is copied whole, without its
    // padding.
    if (channels == 4) {
      std::memcpy(d, s, std::size_t(w) * 4);
      d += std::size_t(w) * 4;
      continue;
    }
    // An RGB pixel 10 20 30 becomes 10 20 30 ff: the source moves on by its channel count, the
    // output by 4.
    for (int x = 0; x < w; ++x, s += channels, d += 4) std::memcpy(d, s, 3);
  }
  return out;
}

}  // namespace screenshot
