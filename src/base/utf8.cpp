/*
 * Decodes, encodes and cleans UTF-8 one character at a time. `decode_utf8` is the core:
 * validation, replacement and trimming loop over it, and since it advances `pos` by at least one
 * byte even on broken input, those loops end. It reads the lead byte unchecked, so callers must
 * make sure that `pos` is below the text's size.
 */
#include "base/utf8.h"

namespace base {

namespace {

bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

}  // namespace

bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& cp) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    cp = lead;
    ++pos;
    return true;
  }
  std::size_t length = 0;
  // Narrowing the second byte shuts out bad values early: after E0 it bars overlong forms, after
  // ED the surrogates D800–DFFF, after F0 overlong forms again, and after F4 values above 10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (in(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3, lo = 0xA0;
  } else if (in(lead, 0xE1, 0xEC) || in(lead, 0xEE, 0xEF)) {
    length = 3;
  } else if (lead == 0xED) {
    length = 3, hi = 0x9F;
  } else if (lead == 0xF0) {
    length = 4, lo = 0x90;
  } else if (in(lead, 0xF1, 0xF3)) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4, hi = 0x8F;
  } else {
    cp = replacement_character;
    ++pos;
    return false;
  }
  // The mask keeps the payload bits of the lead: 1F, 0F or 07 for lengths 2, 3 and 4. E2 82 AC
  // starts as 2, becomes 82 and ends as 20AC.
  char32_t value = lead & (0xFF >> (length + 1));
  std::size_t i = pos + 1;
  for (std::size_t n = 1; n < length; ++n, ++i) {
    const unsigned char want_lo = n == 1 ? lo : 0x80;
    const unsigned char want_hi = n == 1 ? hi : 0xBF;
    if (i >= text.size() || !in(byte(i), want_lo, want_hi)) {
      cp = replacement_character;
      // The byte that did not fit is not consumed, since it may start a character: E2 82 41 gives
      // one U+FFFD, and the next call decodes "A".
      pos = i;
      return false;
    }
    value = (value << 6) | (byte(i) & 0x3F);
  }
  cp = value;
  pos = i;
  return true;
}

// `cp` is encoded without a check, so the caller must not pass a surrogate or a value above
// 10FFFF.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  char32_t cp;
  while (pos < text.size()) {
    if (!decode_utf8(text, pos, cp)) return false;
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  // The text can grow, as a broken run of one byte becomes three bytes; the spare 8 save a
  // reallocation when there are few.
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t cp;
    if (decode_utf8(text, pos, cp)) {
      out.append(text.substr(start, pos - start));
    } else {
      append_utf8(out, replacement_character);
    }
  }
  return out;
}

bool is_unicode_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // `begin` at the text's size means that nothing has been kept yet, and `end` follows the last
  // kept character. "  a b " gives 2 and 5, hence "a b"; blank text leaves `begin` at or above
  // `end` and gives an empty view.
  std::size_t begin = text.size(), end = 0, pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t cp;
    const bool valid = decode_utf8(text, pos, cp);
    if (!valid || !is_unicode_white_space(cp)) {
      if (begin == text.size()) begin = start;
      end = pos;
    }
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace base
