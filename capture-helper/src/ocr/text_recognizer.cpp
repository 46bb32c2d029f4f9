#include "ocr/text_recognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <string_view>

#include "ocr/line_segments.h"

namespace ocr {
namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

}  // namespace

std::unique_ptr<TextRecognizer> TextRecognizer::create(std::string& error) {
  for (const char* languages : {"chi_sim+eng", "eng"}) {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, languages, tesseract::OEM_LSTM_ONLY) == 0)
      return std::unique_ptr<TextRecognizer>(new TextRecognizer(std::move(api), languages));
  }
  error = "无法加载文字识别模型";
  return nullptr;
}

TextRecognizer::TextRecognizer(std::unique_ptr<tesseract::TessBaseAPI> api, std::string languages)
    : api_(std::move(api)), languages_(std::move(languages)) {
  api_->SetPageSegMode(tesseract::PSM_AUTO);
}

TextRecognizer::~TextRecognizer() { api_->End(); }

double TextRecognizer::upscale_for(int width, int height) {
  return static_cast<long long>(width) * height <= 2560LL * 1600 ? 2.0 : 1.0;
}

std::optional<std::vector<Line>> TextRecognizer::recognize(const Pix* image, std::string& error) {
  const int width = static_cast<int>(pixGetWidth(image));
  const int height = static_cast<int>(pixGetHeight(image));
  const float scale = static_cast<float>(upscale_for(width, height));
  PixPtr scaled(scale == 1.0f ? pixClone(const_cast<Pix*>(image)) : pixScale(const_cast<Pix*>(image), scale, scale));
  if (!scaled) {
    error = "图片放大失败";
    return std::nullopt;
  }
  const double scaled_width = pixGetWidth(scaled.get());
  const double scaled_height = pixGetHeight(scaled.get());
  api_->SetImage(scaled.get());
  api_->SetSourceResolution(static_cast<int>(96 * scale));
  if (api_->Recognize(nullptr) != 0) {
    api_->Clear();
    error = "文字识别引擎出错";
    return std::nullopt;
  }
  std::vector<Line> lines;
  std::vector<Word> words;
  auto flush_line = [&] {
    for (Line& piece : split_line(words, scaled_width, scaled_height)) lines.push_back(std::move(piece));
    words.clear();
  };
  std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
  if (it && !it->Empty(tesseract::RIL_WORD)) {
    do {
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) flush_line();
      std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_WORD));
      if (!raw) continue;
      Word word;
      word.text = std::string(trim(raw.get()));
      if (word.text.empty()) continue;
      if (!it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom)) continue;
      words.push_back(std::move(word));
    } while (it->Next(tesseract::RIL_WORD));
  }
  flush_line();
  api_->Clear();
  return lines;
}

}  // namespace ocr
