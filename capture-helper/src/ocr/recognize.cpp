#include "ocr/recognize.h"

#include <sys/stat.h>

#include <future>

#include "ocr/barcode_reader.h"
#include "ocr/pix.h"
#include "ocr/reading_order.h"
#include "ocr/text_recognizer.h"

namespace ocr {
namespace {

nlohmann::json failure(const std::string& message) { return {{"ok", false}, {"message", message}}; }

// The image as Tesseract and ZXing want it: 8 or 32 bits per pixel, no
// transparency (transparent parts blended onto white).
PixPtr load_image(const std::string& path) {
  // Only regular files: a FIFO or a device would block or never end.
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  setMsgSeverity(L_SEVERITY_NONE);
  PixPtr pix(pixRead(path.c_str()));
  if (!pix || pixGetWidth(pix.get()) == 0 || pixGetHeight(pix.get()) == 0) return nullptr;
  if (pixGetSpp(pix.get()) == 4) {
    PixPtr opaque(pixAlphaBlendUniform(pix.get(), 0xFFFFFF00));
    if (!opaque) return nullptr;
    pix = std::move(opaque);
  }
  const l_int32 depth = pixGetDepth(pix.get());
  if ((depth != 8 && depth != 32) || pixGetColormap(pix.get())) {
    PixPtr converted(pixConvertTo32(pix.get()));
    if (!converted) return nullptr;
    pix = std::move(converted);
  }
  return pix;
}

}  // namespace

nlohmann::json recognize(const std::string& image_path) {
  PixPtr image = load_image(image_path);
  if (!image) return failure("无法读取图片");

  // The barcodes are looked for while the text is read.
  std::future<std::vector<Barcode>> codes =
      std::async(std::launch::async, [&image] { return read_barcodes(image.get()); });
  std::string error;
  auto lines = recognize_text(image.get(), error, default_engines());
  if (!lines) return failure("识别失败：" + error);
  sort_reading_order(*lines);

  nlohmann::json line_list = nlohmann::json::array();
  for (const Line& l : *lines)
    line_list.push_back({{"text", l.text}, {"x", l.x}, {"y", l.y}, {"w", l.w}, {"h", l.h}});
  nlohmann::json code_list = nlohmann::json::array();
  for (const Barcode& c : codes.get())
    code_list.push_back({{"type", c.type}, {"payload", c.payload}});
  return {{"ok", true}, {"text", assemble_text(*lines)}, {"lines", std::move(line_list)}, {"codes", std::move(code_list)}};
}

}  // namespace ocr
