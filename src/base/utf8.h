#pragma once
// UTF-8 text helpers: validation, replacement of broken sequences, decoding
// one character at a time and Unicode white space. Pure functions; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t replacement_character = U'\uFFFD';

// Decodes the character that starts at `pos` and advances `pos` past it. On a
// broken sequence returns false, sets `cp` to U+FFFD and advances past the
// longest prefix that could have started a valid sequence (at least one byte),
// so that every broken run becomes exactly one replacement character.
bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& cp);

void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view text);

// The text with every broken sequence replaced by U+FFFD; valid text comes back
// unchanged.
std::string replace_invalid_utf8(std::string_view text);

// The White_Space property of Unicode (U+0009–U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_white_space(char32_t cp);

// `text` without leading and trailing Unicode white space. Broken sequences
// count as ordinary characters.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace base
