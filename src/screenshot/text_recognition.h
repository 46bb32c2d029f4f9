#pragma once
// Text and barcode recognition through the capture helper's `ocr`: the image
// goes into a work file "shots/ocr-{uuid}.png" of the data folder, which is
// removed whatever happens. Blocks the calling thread (a blocking-pool
// thread) for the helper's run; holds no lock; calls may run side by side.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "state/app.h"

namespace screenshot {

struct OcrCode {
  std::string type;     // the symbology, e.g. "QR"
  std::string payload;  // the decoded content
};

struct OcrResult {
  bool ok = false;
  std::string text;  // lines joined by "\n"
  std::vector<OcrCode> codes;
  std::string message;  // why it failed; empty on success
};

// {ok, text, codes: [{type, payload}], message} in that order.
nlohmann::ordered_json serialize_ocr_result(const OcrResult& result);

// The helper's answer read into a result: `ok` from the document alone,
// "识别失败" when it failed without a message.
OcrResult ocr_result_from_value(const nlohmann::json& value);

// Nothing with the failure text in `error` when the work file cannot be
// written or the helper cannot be run; a failed recognition is a result.
std::optional<OcrResult> run_ocr(const state::App& app, const std::string& bytes, std::string* error);

}  // namespace screenshot
