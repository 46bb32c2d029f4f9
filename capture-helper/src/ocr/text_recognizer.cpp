#include "ocr/text_recognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <numeric>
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

using EnginePtr = std::unique_ptr<tesseract::TessBaseAPI>;  // ends the engine when destroyed

// An engine with the Chinese and English models, or the English one alone
// when the Chinese model is missing; null when neither loads.
EnginePtr load_engine() {
  for (const char* languages : {"chi_sim+eng", "eng"}) {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, languages, tesseract::OEM_LSTM_ONLY) == 0) return api;
  }
  return nullptr;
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
  const float scale = static_cast<float>(upscale_for(box.h));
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

// The text lines, from layout analysis alone: no model is loaded for it.
std::vector<LineBox> find_lines(Pix* image) {
  tesseract::TessBaseAPI layout;
  std::vector<LineBox> boxes;
  layout.InitForAnalysePage();
  layout.SetPageSegMode(tesseract::PSM_AUTO);
  layout.SetImage(image);
  layout.SetSourceResolution(96);
  if (Boxa* found = layout.GetComponentImages(tesseract::RIL_TEXTLINE, true, nullptr, nullptr)) {
    for (l_int32 i = 0; i < boxaGetCount(found); ++i) {
      l_int32 x, y, w, h;
      if (boxaGetBoxGeometry(found, i, &x, &y, &w, &h) == 0 && w > 0 && h > 0) boxes.push_back({x, y, w, h});
    }
    boxaDestroy(&found);
  }
  return without_nested(boxes);
}

}  // namespace

int default_engines() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

int engines_before_layout(int width, int height, int max_engines) {
  const long long pixels = static_cast<long long>(width) * height;
  const int wanted = pixels < 60'000 ? 1 : pixels < 1'000'000 ? 2 : max_engines;
  return std::clamp(wanted, 1, std::max(1, max_engines));
}

double upscale_for(int line_height) { return line_height < kSmallLine ? 2.0 : 1.0; }

std::optional<std::vector<Line>> recognize_text(const Pix* image, std::string& error, int max_engines) {
  Pix* pix = const_cast<Pix*>(image);
  max_engines = std::max(1, max_engines);

  // What the engines share. The lines and their slots are written before
  // `layout_found` is set and only read after it; each slot of `words` is
  // written by the one engine that took its index.
  std::vector<LineBox> boxes;
  std::vector<std::size_t> queue;  // indices into `boxes`, in the order they are read
  std::vector<std::vector<Word>> words;
  std::atomic<std::size_t> next{0};
  std::atomic<int> loaded{0};
  // Declared before the promise: should anything below throw, the promise
  // breaks first, which releases the waiting engines, and then they join.
  std::vector<std::jthread> engines;
  std::promise<void> layout_found;
  const std::shared_future<void> layout = layout_found.get_future().share();

  // Each engine, once loaded, reads the next line nobody has taken until
  // none is left, then ends on its own thread (ending one takes ~15 ms).
  auto engine = [&, layout] {
    EnginePtr api = load_engine();
    if (!api) return;
    loaded.fetch_add(1);
    layout.wait();
    for (std::size_t n; (n = next.fetch_add(1)) < queue.size();) words[queue[n]] = read_line(*api, pix, boxes[queue[n]]);
  };
  const int early = engines_before_layout(static_cast<int>(pixGetWidth(pix)), static_cast<int>(pixGetHeight(pix)),
                                          max_engines);
  for (int e = 0; e < early; ++e) engines.emplace_back(engine);

  boxes = find_lines(pix);
  words.resize(boxes.size());
  // The longest lines are taken first, so that the engines finish together
  // rather than one reading a long line while the others wait. Reading
  // takes about as long as a line has characters: its width over its height.
  queue.resize(boxes.size());
  std::iota(queue.begin(), queue.end(), std::size_t{0});
  std::stable_sort(queue.begin(), queue.end(), [&](std::size_t a, std::size_t b) {
    return static_cast<long>(boxes[a].w) * boxes[b].h > static_cast<long>(boxes[b].w) * boxes[a].h;
  });
  const int wanted = static_cast<int>(std::clamp<std::size_t>(boxes.size(), 1, static_cast<std::size_t>(max_engines)));
  for (int e = early; e < wanted; ++e) engines.emplace_back(engine);
  layout_found.set_value();
  for (std::jthread& e : engines) e.join();

  if (loaded.load() == 0) {
    error = "无法加载文字识别模型";
    return std::nullopt;
  }
  const double width = pixGetWidth(pix);
  const double height = pixGetHeight(pix);
  std::vector<Line> lines;
  for (const auto& line_words : words)
    for (Line& piece : split_line(line_words, width, height)) lines.push_back(std::move(piece));
  return lines;
}

}  // namespace ocr
