#pragma once
// A PNG's framing checked without decoding its pixels: the signature, a
// sound IHDR within the decoding bounds, every chunk whole with a matching
// CRC, at least one IDAT, and an IEND (what follows it is ignored). Catches bytes
// that are not a PNG, a truncated or corrupted one, and a wrong size, in a
// pass over the compressed bytes (a full decode of a 4K screenshot costs far
// more). Pure work on bytes: any thread.
#include <optional>
#include <string>
#include <string_view>

#include "screenshot/image_codec.h"

namespace screenshot {

// The image's size, or nothing with `error` saying why: "不是有效的 PNG 图片",
// "PNG 图片已损坏" (a chunk cut short or failing its CRC, no image data or no
// end), or the size refusal.
std::optional<PngSize> check_png(std::string_view bytes, std::string* error);

}  // namespace screenshot
