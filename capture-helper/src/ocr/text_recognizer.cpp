#include "ocr/text_recognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string_view>
#include <thread>

#include "ocr/line_segments.h"

namespace ocr {
namespace {

// Lines whose box is lower than this are read at twice their size.
constexpr int kSmallLine = 40;
// A line whose words the engine is this unsure of on average is left out.
constexpr double kLeastLineConfidence = 40;

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

std::unique_ptr<tesseract::TessBaseAPI> load_engine(const char* languages) {
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  if (api->Init(nullptr, languages, tesseract::OEM_LSTM_ONLY) != 0) return nullptr;
  return api;
}

struct LineBox {
  int x, y, w, h;
};

// The words of one line, boxes in pixels of the whole image.
std::vector<Word> read_line(tesseract::TessBaseAPI& api, Pix* image, const LineBox& box) {
  const int width = static_cast<int>(pixGetWidth(image));
  const int height = static_cast<int>(pixGetHeight(image));
  // A margin around the line: the engine reads a glyph that touches the
  // edge badly.
  const int margin = std::max(4, box.h / 4);
  const int x0 = std::max(0, box.x - margin), y0 = std::max(0, box.y - margin);
  const int x1 = std::min(width, box.x + box.w + margin), y1 = std::min(height, box.y + box.h + margin);
  std::vector<Word> words;
  if (x1 <= x0 || y1 <= y0) return words;
  BOX* clip = boxCreate(x0, y0, x1 - x0, y1 - y0);
  PixPtr piece(pixClipRectangle(image, clip, nullptr));
  boxDestroy(&clip);
  if (!piece) return words;
  const float scale = static_cast<float>(TextRecognizer::upscale_for(box.h));
  if (scale != 1.0f) {
    PixPtr scaled(pixScale(piece.get(), scale, scale));
    if (!scaled) return words;
    piece = std::move(scaled);
  }
  api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  api.SetImage(piece.get());
  api.SetSourceResolution(static_cast<int>(96 * scale));
  if (api.Recognize(nullptr) != 0) {
    api.Clear();
    return words;
  }
  double confidence = 0;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it && !it->Empty(tesseract::RIL_WORD)) {
    do {
      std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_WORD));
      if (!raw) continue;
      Word word;
      word.text = std::string(trim(raw.get()));
      if (word.text.empty()) continue;
      confidence += it->Confidence(tesseract::RIL_WORD);
      int left, top, right, bottom;
      if (!it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
      word.left = x0 + static_cast<int>(left / scale);
      word.top = y0 + static_cast<int>(top / scale);
      word.right = x0 + static_cast<int>(right / scale + 0.5f);
      word.bottom = y0 + static_cast<int>(bottom / scale + 0.5f);
      words.push_back(std::move(word));
    } while (it->Next(tesseract::RIL_WORD));
  }
  api.Clear();
  // What the engine reads in a picture or a pattern (a QR code) is noise it
  // is unsure of, word after word.
  if (!words.empty() && confidence / static_cast<double>(words.size()) < kLeastLineConfidence) words.clear();
  return words;
}

// Drops the boxes that lie mostly inside another one (a stroke of a large
// glyph found as a line of its own).
std::vector<LineBox> without_nested(const std::vector<LineBox>& boxes) {
  auto overlap = [](const LineBox& a, const LineBox& b) {
    const long w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const long h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0L;
  };
  std::vector<LineBox> kept;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const long area = static_cast<long>(boxes[i].w) * boxes[i].h;
    bool nested = false;
    for (std::size_t j = 0; j < boxes.size() && !nested; ++j) {
      const long other = static_cast<long>(boxes[j].w) * boxes[j].h;
      nested = j != i && (other > area || (other == area && j < i)) && 2 * overlap(boxes[i], boxes[j]) >= area;
    }
    if (!nested) kept.push_back(boxes[i]);
  }
  return kept;
}

}  // namespace

int TextRecognizer::default_engines() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

int TextRecognizer::engines_for(int width, int height) {
  const long long pixels = static_cast<long long>(width) * height;
  if (pixels < 250'000) return 1;
  if (pixels < 1'000'000) return std::min(2, default_engines());
  return default_engines();
}

std::unique_ptr<TextRecognizer> TextRecognizer::create(std::string& error, int engines) {
  for (const char* languages : {"chi_sim+eng", "eng"}) {
    // Loading the models is a good part of the work: the engines load at once.
    std::vector<std::future<EnginePtr>> loading;
    for (int i = 1; i < engines; ++i) loading.push_back(std::async(std::launch::async, load_engine, languages));
    if (auto first = load_engine(languages))
      return std::unique_ptr<TextRecognizer>(new TextRecognizer(std::move(first), std::move(loading), languages));
  }
  error = "无法加载文字识别模型";
  return nullptr;
}

TextRecognizer::TextRecognizer(EnginePtr first, std::vector<std::future<EnginePtr>> loading, std::string languages)
    : loading_(std::move(loading)), languages_(std::move(languages)) {
  engines_.push_back(std::move(first));
}

TextRecognizer::~TextRecognizer() {
  for (auto& f : loading_)
    if (f.valid())
      if (auto api = f.get()) engines_.push_back(std::move(api));
  for (auto& api : engines_) api->End();
}

double TextRecognizer::upscale_for(int line_height) { return line_height < kSmallLine ? 2.0 : 1.0; }

std::optional<std::vector<Line>> TextRecognizer::recognize(const Pix* image, std::string& error) {
  Pix* pix = const_cast<Pix*>(image);
  const double width = pixGetWidth(pix);
  const double height = pixGetHeight(pix);

  // The text lines, from layout analysis alone.
  tesseract::TessBaseAPI& layout = *engines_.front();
  layout.SetPageSegMode(tesseract::PSM_AUTO);
  layout.SetImage(pix);
  layout.SetSourceResolution(96);
  std::vector<LineBox> boxes;
  if (Boxa* found = layout.GetComponentImages(tesseract::RIL_TEXTLINE, true, nullptr, nullptr)) {
    for (l_int32 i = 0; i < boxaGetCount(found); ++i) {
      l_int32 x, y, w, h;
      if (boxaGetBoxGeometry(found, i, &x, &y, &w, &h) == 0 && w > 0 && h > 0) boxes.push_back({x, y, w, h});
    }
    boxaDestroy(&found);
  }
  layout.Clear();
  boxes = without_nested(boxes);

  // Each line read by the next free engine; every line keeps its place.
  std::vector<std::vector<Word>> words(boxes.size());
  std::atomic<std::size_t> next{0};
  auto work = [&](tesseract::TessBaseAPI* api) {
    for (std::size_t i; (i = next.fetch_add(1)) < boxes.size();) words[i] = read_line(*api, pix, boxes[i]);
  };
  // The engines still loading join in when they are ready.
  std::vector<std::thread> helpers;
  for (std::size_t e = 1; e < engines_.size() && e < boxes.size(); ++e) helpers.emplace_back(work, engines_[e].get());
  std::vector<EnginePtr> joined(loading_.size());
  for (std::size_t e = 0; e < loading_.size() && engines_.size() + e < boxes.size(); ++e)
    helpers.emplace_back([&, e] {
      joined[e] = loading_[e].get();
      if (joined[e]) work(joined[e].get());
    });
  work(engines_.front().get());
  for (std::thread& helper : helpers) helper.join();
  for (auto& api : joined)
    if (api) engines_.push_back(std::move(api));
  std::erase_if(loading_, [](const std::future<EnginePtr>& f) { return !f.valid(); });

  std::vector<Line> lines;
  for (const auto& line_words : words)
    for (Line& piece : split_line(line_words, width, height)) lines.push_back(std::move(piece));
  (void)error;
  return lines;
}

}  // namespace ocr
