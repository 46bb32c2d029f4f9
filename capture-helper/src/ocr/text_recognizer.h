#pragma once
// Text lines in an image, by Tesseract 5 with the Chinese (simplified) and
// English models.
//
// One engine finds the text lines (layout analysis only, on the image as it
// is); the lines are then read in parallel by several engines, each line
// cut out with a margin and, when its text is small, enlarged first (small
// UI text reads far better at twice its size, larger text worse).
//
// A recognizer is used by one thread; it runs its engines on threads of its
// own, each engine on one thread at a time.
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ocr/pix.h"
#include "ocr/reading_order.h"

namespace tesseract {
class TessBaseAPI;
}

namespace ocr {

class TextRecognizer {
 public:
  // Loads "chi_sim+eng", or "eng" alone when the Chinese model is missing,
  // into one engine, and starts loading up to `engines` − 1 more, which join
  // in as they become ready (the layout is found meanwhile). Empty, with
  // `error` set, when no model loads.
  static std::unique_ptr<TextRecognizer> create(std::string& error, int engines = default_engines());
  ~TextRecognizer();
  TextRecognizer(const TextRecognizer&) = delete;
  TextRecognizer& operator=(const TextRecognizer&) = delete;

  const std::string& languages() const { return languages_; }

  // The lines in layout order, boxes as fractions of the image. Empty, with
  // `error` set, when recognition fails.
  std::optional<std::vector<Line>> recognize(const Pix* image, std::string& error);

  // How much a line of text `line_height` pixels high is enlarged before it
  // is read.
  static double upscale_for(int line_height);
  // One engine per processor, at most 4 (each holds its own models).
  static int default_engines();
  // How many engines an image of this size is worth: loading one costs as
  // much as reading a dozen lines, so a small image (a selection of a few
  // lines) is read by one.
  static int engines_for(int width, int height);

 private:
  using EnginePtr = std::unique_ptr<tesseract::TessBaseAPI>;
  TextRecognizer(EnginePtr first, std::vector<std::future<EnginePtr>> loading, std::string languages);
  std::vector<EnginePtr> engines_;
  std::vector<std::future<EnginePtr>> loading_;
  std::string languages_;
};

}  // namespace ocr
