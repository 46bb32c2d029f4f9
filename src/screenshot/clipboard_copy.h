#pragma once
// Images and text onto the desktop clipboard. Decoding and conversion happen
// on the calling thread (a blocking-pool thread, never the main thread); the
// write itself is posted to the main thread (done inline when called there)
// and waited for: 5 s for an image, 3 s for text. A write that has not
// started by then is withdrawn. No lock of the application state is taken.
#include <optional>
#include <string>

#include "state/app.h"

namespace screenshot {

// Checks that `png` is a whole PNG within the decoding bounds (its framing
// and every chunk's CRC, see png_check.h), then offers exactly these bytes as
// image/png. Nothing on success; otherwise the check's text, "复制超时" or
// "复制到剪贴板失败：{}".
std::optional<std::string> copy_png_to_clipboard(const state::App& app, std::string png);

// `copy_image`: a file named .png (any letter case) goes to the clipboard as
// read; any other file is decoded by its content (PNG, JPEG, BMP, TIFF) and
// re-encoded as PNG first.
std::optional<std::string> copy_image_file(const state::App& app, const std::string& path);

// `copy_text`: the text as plain text. Nothing on success; otherwise the
// clipboard's text, or "timed out waiting on channel".
std::optional<std::string> copy_text_to_clipboard(const state::App& app, std::string text);

}  // namespace screenshot
