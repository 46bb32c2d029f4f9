#pragma once
// `ocr`: the text lines, the text in reading order and the barcodes of one
// image file, as the answer document. Runs on the calling thread.
#include <nlohmann/json.hpp>

#include <string>

namespace ocr {

// {ok: true, text, lines: [{text, x, y, w, h}], codes: [{type, payload}]},
// {ok: false, message: "无法读取图片"} or {ok: false, message: "识别失败：…"}.
nlohmann::json recognize(const std::string& image_path);

}  // namespace ocr
