/*
 * Cuts one line's words into pieces at wide gaps. split_line first measures the height of the
 * whole line, then grows pieces in pixels; to_line turns them into image fractions last.
 */
#include "ocr/line_segments.h"

#include <algorithm>

#include "ocr/cjk_spacing.h"

namespace ocr {
namespace {

struct Piece {
  std::string text;
  int left, top, right, bottom;
};

Line to_line(const Piece& p, double image_width, double image_height) {
  Line line;
  line.text = remove_cjk_spaces(p.text);
  line.x = p.left / image_width;
  line.y = p.top / image_height;
  line.w = (p.right - p.left) / image_width;
  line.h = (p.bottom - p.top) / image_height;
  return line;
}

}  // namespace

std::vector<Line> split_line(const std::vector<Word>& words, double image_width, double image_height) {
  std::vector<Line> lines;
  if (words.empty() || image_width <= 0 || image_height <= 0) return lines;
  int top = words.front().top, bottom = words.front().bottom;
  for (const Word& w : words) {
    top = std::min(top, w.top);
    bottom = std::max(bottom, w.bottom);
  }
  // Words spanning 10 to 30 vertically give a height of 20 and a limit of 40; a height of zero
  // still allows 2 pixels.
  const int max_gap = 2 * std::max(1, bottom - top);

  std::vector<Piece> pieces;
  for (const Word& w : words) {
    if (w.text.empty()) continue;
    // Only the last piece is compared, so words must come left to right; overlapping words give a
    // negative gap and join.
    if (!pieces.empty() && w.left - pieces.back().right <= max_gap) {
      Piece& p = pieces.back();
      p.text += ' ';
      p.text += w.text;
      p.left = std::min(p.left, w.left);
      p.top = std::min(p.top, w.top);
      p.right = std::max(p.right, w.right);
      p.bottom = std::max(p.bottom, w.bottom);
    } else {
      pieces.push_back({w.text, w.left, w.top, w.right, w.bottom});
    }
  }
  for (const Piece& p : pieces) lines.push_back(to_line(p, image_width, image_height));
  return lines;
}

}  // namespace ocr
