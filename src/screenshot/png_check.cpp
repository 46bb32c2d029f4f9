/*
 * Walks a PNG chunk by chunk and recomputes each CRC, so a damaged upload is told from a whole one
 * without inflating pixels. check_png takes the size from png_size first, then tests the IHDR
 * fields, then loops until IEND. be32 reads the big-endian numbers and crc_of sums each chunk.
 */
#include "screenshot/png_check.h"

#include <zlib.h>

#include <cstdint>

namespace screenshot {

namespace {

std::uint32_t be32(std::string_view b, std::size_t at) {
  // Each byte passes through uint8_t first; a signed char such as 0xFF would otherwise widen to
  // 0xFFFFFFFF and spoil the upper bits.
  return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

std::uint32_t crc_of(std::string_view b) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt: feed huge chunks in pieces.
  while (!b.empty()) {
    const std::size_t n = std::min<std::size_t>(b.size(), 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(b.data()), uInt(n));
    b.remove_prefix(n);
  }
  return std::uint32_t(crc);
}

// Bit depths allowed for each colour type.
bool sound_format(unsigned depth, unsigned colour) {
  switch (colour) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

}  // namespace

std::optional<PngSize> check_png(std::string_view bytes, std::string* error) {
  std::optional<PngSize> size = png_size(bytes, error);
  if (!size) return std::nullopt;
  auto fail = [&](const char* why) -> std::optional<PngSize> {
    if (error) *error = why;
    return std::nullopt;
  };
  // IHDR: width, height, bit depth, colour type, compression 0, filter 0, interlace 0 or 1.
  const unsigned depth = std::uint8_t(bytes[24]), colour = std::uint8_t(bytes[25]);
  if (!sound_format(depth, colour) || bytes[26] != 0 || bytes[27] != 0 || std::uint8_t(bytes[28]) > 1)
    return fail("不是有效的 PNG 图片");

  std::size_t at = 8;
  bool image_data = false;
  while (true) {
    // Twelve bytes are the least a chunk takes: length, type and CRC, four each. With 20 left, a
    // length up to 8 passes. Since a passed length keeps `at` within the buffer, these
    // subtractions cannot wrap.
    if (bytes.size() - at < 12) return fail("PNG 图片已损坏");
    const std::uint32_t length = be32(bytes, at);
    if (length > bytes.size() - at - 12) return fail("PNG 图片已损坏");
    const std::string_view typed = bytes.substr(at + 4, 4 + std::size_t(length));
    // The CRC covers type and data but not the length field.
    if (crc_of(typed) != be32(bytes, at + 8 + length)) return fail("PNG 图片已损坏");
    const std::string_view type = typed.substr(0, 4);
    at += 12 + std::size_t(length);
    if (type == "IDAT") image_data = true;
    if (type == "IEND") break;
  }
  // Bytes after IEND are ignored, as decoders do.
  if (!image_data) return fail("PNG 图片已损坏");
  return size;
}

}  // namespace screenshot
