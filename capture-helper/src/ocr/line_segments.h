#pragma once
// Turning the words of one recognised text line into answer lines. Tesseract
// joins everything on one baseline into a line, even pieces far apart (a menu
// title and a button across the window); such a line is cut where the gap
// between two words is wider than twice the line's height, so each piece
// keeps a box of its own. Pure; any thread.
#include <string>
#include <vector>

#include "ocr/reading_order.h"

namespace ocr {

// A recognised word, box in pixels of the recognised image (origin top-left).
struct Word {
  std::string text;
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The pieces of one line, left to right: words joined by one space, spaces
// between CJK characters removed, boxes as fractions of the image size.
std::vector<Line> split_line(const std::vector<Word>& words, double image_width, double image_height);

}  // namespace ocr
