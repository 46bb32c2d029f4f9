#pragma once
// UTF-8 helpers for text that comes from outside (window properties, file
// names, recognition output). Pure functions; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace util {

// Decodes the character at `pos` and advances past it. A broken sequence
// gives false and U+FFFD and advances past the longest prefix that could have
// begun a valid sequence (at least one byte).
bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& cp);
void append_utf8(std::string& out, char32_t cp);
bool is_valid_utf8(std::string_view text);
// `text` with every broken sequence replaced by one U+FFFD.
std::string sanitize_utf8(std::string_view text);
// ISO 8859-1 bytes (the X11 STRING type) as UTF-8.
std::string latin1_to_utf8(std::string_view text);

}  // namespace util
