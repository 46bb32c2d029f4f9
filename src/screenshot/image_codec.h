#pragma once
// Decoding and encoding the images of screenshots, pins and copies (PNG,
// JPEG, BMP and TIFF in; PNG and JPEG out) through gdk-pixbuf. Pure work on
// bytes: any thread, no shared state; callers keep it off the main thread.
//
// Every decode is bounded: an image whose width × height × 4 bytes exceeds
// 512 MiB, or whose side exceeds 65,535 pixels, is refused before its pixels
// are allocated (PNG: from its IHDR chunk before the decoder sees it).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace screenshot {

inline constexpr std::uint64_t max_image_bytes = 512ull * 1024 * 1024;
inline constexpr std::uint32_t max_image_side = 65535;

// "图片过大（{w}×{h}），无法处理" when the size is beyond the bounds above.
std::optional<std::string> size_refusal(std::uint64_t width, std::uint64_t height);

enum class ImageFormat { png, jpeg, bmp, tiff };

// The format named by the first bytes; nothing for anything else.
std::optional<ImageFormat> sniff_format(std::string_view bytes);

struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Width and height from the PNG signature and IHDR chunk, checked against the
// bounds. On failure `error` says why ("不是有效的 PNG 图片", the size refusal).
std::optional<PngSize> png_size(std::string_view bytes, std::string* error);

// A decoded image: 8 bits per channel, RGB or RGBA, rows `stride` apart.
class DecodedImage {
 public:
  DecodedImage();
  ~DecodedImage();
  DecodedImage(DecodedImage&&) noexcept;
  DecodedImage& operator=(DecodedImage&&) noexcept;

  std::uint32_t width() const;
  std::uint32_t height() const;
  bool has_alpha() const;

  // PNG in the image's own colour type, default compression.
  std::optional<std::string> encode_png(std::string* error) const;
  // JPEG of the RGB channels (any alpha dropped, not blended), `quality` 0–100.
  std::optional<std::string> encode_jpeg_rgb(int quality, std::string* error) const;
  // The pixels as 8-bit RGBA, straight alpha, rows contiguous (opaque when
  // the image has no alpha).
  std::string rgba() const;

 private:
  friend std::optional<DecodedImage> decode_image(std::string_view, std::optional<ImageFormat>, std::string*);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Decodes `bytes` as `format`, or as the sniffed format when none is given.
// On failure `error` holds the decoder's text, the size refusal, or
// "不支持的图片格式" when the format cannot be told.
std::optional<DecodedImage> decode_image(std::string_view bytes, std::optional<ImageFormat> format,
                                         std::string* error);

}  // namespace screenshot
