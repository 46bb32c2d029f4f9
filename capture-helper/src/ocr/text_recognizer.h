#pragma once
// Text lines in an image, by Tesseract 5 with the Chinese (simplified) and
// English models. One recognizer holds one loaded engine; it is used by one
// thread at a time.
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
  // Loads "chi_sim+eng", or "eng" alone when the Chinese model is missing.
  // Empty, with `error` set, when no model loads.
  static std::unique_ptr<TextRecognizer> create(std::string& error);
  ~TextRecognizer();
  TextRecognizer(const TextRecognizer&) = delete;
  TextRecognizer& operator=(const TextRecognizer&) = delete;

  const std::string& languages() const { return languages_; }

  // The lines in the engine's order, boxes as fractions of the image. Empty,
  // with `error` set, when recognition fails.
  std::optional<std::vector<Line>> recognize(const Pix* image, std::string& error);

  // How much an image is enlarged before recognition: small UI text reads
  // far better at twice its size, larger text worse; big images stay as
  // they are.
  static double upscale_for(int width, int height);

 private:
  TextRecognizer(std::unique_ptr<tesseract::TessBaseAPI> api, std::string languages);
  std::unique_ptr<tesseract::TessBaseAPI> api_;
  std::string languages_;
};

}  // namespace ocr
