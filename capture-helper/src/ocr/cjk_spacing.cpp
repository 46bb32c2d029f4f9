#include "ocr/cjk_spacing.h"

#include "util/utf8.h"

namespace ocr {

bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) ||    // radicals
         (c >= 0x3000 && c <= 0x303F) ||    // CJK symbols and punctuation
         (c >= 0x3040 && c <= 0x30FF) ||    // hiragana, katakana
         (c >= 0x3100 && c <= 0x31FF) ||    // bopomofo, kana extensions
         (c >= 0x3400 && c <= 0x4DBF) ||    // extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||    // unified ideographs
         (c >= 0xAC00 && c <= 0xD7AF) ||    // Hangul syllables
         (c >= 0xF900 && c <= 0xFAFF) ||    // compatibility ideographs
         (c >= 0xFE30 && c <= 0xFE4F) ||    // compatibility forms
         (c >= 0xFF00 && c <= 0xFF60) ||    // full-width forms
         (c >= 0xFFE0 && c <= 0xFFE6) ||    // full-width signs
         (c >= 0x20000 && c <= 0x3FFFF);    // extensions B and later
}

std::string remove_cjk_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  bool after_cjk = false;        // the last character before the pending spaces
  std::size_t pending_spaces = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t cp;
    util::decode_utf8(text, pos, cp);
    if (cp == U' ') {
      ++pending_spaces;
      continue;
    }
    const bool cjk = is_cjk(cp);
    if (!(after_cjk && cjk)) out.append(pending_spaces, ' ');
    pending_spaces = 0;
    out.append(text.substr(start, pos - start));
    after_cjk = cjk;
  }
  out.append(pending_spaces, ' ');
  return out;
}

}  // namespace ocr
