#include "ocr/reading_order.h"

#include <algorithm>
#include <cmath>

namespace ocr {

bool same_row(const Line& a, const Line& b) {
  return std::min(a.h, b.h) * 0.5 > std::fabs(a.center() - b.center());
}

bool reads_before(const Line& a, const Line& b) {
  return same_row(a, b) ? a.x < b.x : a.center() < b.center();
}

void sort_reading_order(std::vector<Line>& lines) {
  // Bottom-up merge sort. A merge takes from the right run only when its head
  // reads strictly before the left head, which keeps equal lines in their
  // original order.
  std::vector<Line> buffer(lines.size());
  for (std::size_t width = 1; width < lines.size(); width *= 2) {
    for (std::size_t lo = 0; lo < lines.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, lines.size());
      const std::size_t hi = std::min(lo + 2 * width, lines.size());
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) buffer[k++] = std::move(reads_before(lines[j], lines[i]) ? lines[j++] : lines[i++]);
      while (i < mid) buffer[k++] = std::move(lines[i++]);
      while (j < hi) buffer[k++] = std::move(lines[j++]);
    }
    lines.swap(buffer);
  }
}

std::string assemble_text(const std::vector<Line>& sorted) {
  std::string text;
  const Line* last = nullptr;
  for (const Line& line : sorted) {
    if (last) text += same_row(line, *last) ? "  " : "\n";
    text += line.text;
    last = &line;
  }
  return text;
}

}  // namespace ocr
