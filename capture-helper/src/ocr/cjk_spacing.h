#pragma once
// Tesseract separates Chinese characters with spaces ("设 置"); readers
// expect none. Pure function; any thread.
#include <string>
#include <string_view>

namespace ocr {

// True for Han ideographs, kana, Hangul, and CJK or full-width punctuation.
bool is_cjk(char32_t cp);

// `text` without the runs of spaces that stand between two CJK characters;
// every other space stays ("Ombrel 设置" keeps its space).
std::string remove_cjk_spaces(std::string_view text);

}  // namespace ocr
