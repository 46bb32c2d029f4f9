#pragma once
// Recognised lines in reading order, grouped into rows, and the text of the
// whole image. Pure functions; any thread.
//
// Two lines count as the same row when half the smaller of their heights is
// strictly greater than the distance between their vertical centres. The
// order "same row: left first; else: higher first" is not transitive (centres
// that drift slowly chain into one row), so it is no strict weak order and
// must never reach std::sort; sort_reading_order uses a merge sort of its own,
// stable and well defined for any comparison.
#include <string>
#include <vector>

namespace ocr {

// A line's box as fractions of the image, origin at the top-left corner.
struct Line {
  std::string text;
  double x = 0, y = 0, w = 0, h = 0;
  double center() const { return y + h * 0.5; }
};

bool same_row(const Line& a, const Line& b);
// a goes before b
bool reads_before(const Line& a, const Line& b);

// Stable merge sort by reads_before.
void sort_reading_order(std::vector<Line>& lines);

// Rows of sorted lines: a line joins the current row when it is in the same
// row as that row's last line. Each row's texts joined by two spaces, rows by
// one line feed.
std::string assemble_text(const std::vector<Line>& sorted);

}  // namespace ocr
