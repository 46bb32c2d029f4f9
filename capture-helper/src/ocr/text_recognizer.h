#pragma once
// Text lines in an image, by Tesseract 5 with the Chinese (simplified) and
// English models.
//
// Loading the models is most of the work for a small image (0.1 s per
// engine; see legacy_ambiguities.cpp for what it is not), so nothing waits
// for it that need not: the text lines are found
// by layout analysis alone, in an engine that loads no model, while the
// reading engines load theirs. The lines are then read in parallel, each by
// the next engine that is ready and free, cut out with a margin and, when
// the text is small, enlarged first (small UI text reads far better at
// twice its size, larger text worse).
//
// An image starts as many engines as its size suggests before its lines are
// known (a screen is worth several at once, a selection two, a word one);
// once the layout is found, more are started up to one per line, never more
// than `max_engines`. Each line is read on its own, with nothing kept from one
// line to the next, so the result does not depend on which engine reads a
// line nor on how many engines there are.
//
// recognize_text runs on the calling thread and on threads of its own, one
// per engine, each engine used by its thread alone; all are joined before it
// returns.
#include <optional>
#include <string>
#include <vector>

#include "ocr/pix.h"
#include "ocr/reading_order.h"

namespace ocr {

// The lines of `image` in layout order, boxes as fractions of the image.
// The engines load "chi_sim+eng", or "eng" alone when the Chinese model is
// missing. Empty, with `error` set, when no engine loads a model.
std::optional<std::vector<Line>> recognize_text(const Pix* image, std::string& error, int max_engines);

// How much a line of text `line_height` pixels high is enlarged before it
// is read.
double upscale_for(int line_height);
// One engine per processor, at most 4 (each holds its own models, ~60 MB).
int default_engines();
// How many engines an image of this size starts before its lines are known.
// Loading one costs about as much as reading two lines, and the layout of a
// small image is found in a few milliseconds, so a small image starts few
// and adds more only for lines that are there; a screen starts several at
// once, its layout taking longer than a load.
int engines_before_layout(int width, int height, int max_engines);

}  // namespace ocr
