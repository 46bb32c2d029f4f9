/*
 * Runs text recognition on image bytes and turns the helper's JSON answer into a result. run_ocr
 * writes the bytes to a work file, hands its path to the helper and passes the answer to
 * ocr_result_from_value, which tolerates malformed fields. Failures to write or run come back
 * through `error`, while a recognition that failed is still an OcrResult.
 */
#include "screenshot/text_recognition.h"

#include <system_error>

#include "base/utf8.h"
#include "base/uuid.h"
#include "recorder/run_helper.h"
#include "screenshot/file_errors.h"
#include "state/app_state.h"

namespace screenshot {

namespace {

// All four fields or none: a value of the wrong kind leaves them all empty.
std::optional<OcrResult> read_fields(const nlohmann::json& v) {
  OcrResult r;
  if (!v.is_object()) return r;
  if (auto it = v.find("ok"); it != v.end()) {
    // Returning nothing here, rather than `r`, also discards the fields that were already read.
    if (!it->is_boolean()) return std::nullopt;
    r.ok = it->get<bool>();
  }
  if (auto it = v.find("text"); it != v.end()) {
    if (!it->is_string()) return std::nullopt;
    r.text = it->get<std::string>();
  }
  if (auto it = v.find("message"); it != v.end()) {
    if (!it->is_string()) return std::nullopt;
    r.message = it->get<std::string>();
  }
  if (auto it = v.find("codes"); it != v.end()) {
    if (!it->is_array()) return std::nullopt;
    for (const nlohmann::json& c : *it) {
      if (!c.is_object()) return std::nullopt;
      auto type = c.find("type"), payload = c.find("payload");
      if (type == c.end() || payload == c.end() || !type->is_string() || !payload->is_string()) return std::nullopt;
      r.codes.push_back({type->get<std::string>(), payload->get<std::string>()});
    }
  }
  return r;
}

}  // namespace

nlohmann::ordered_json serialize_ocr_result(const OcrResult& r) {
  nlohmann::ordered_json out;
  out["ok"] = r.ok;
  out["text"] = r.text;
  out["codes"] = nlohmann::ordered_json::array();
  for (const OcrCode& c : r.codes) {
    nlohmann::ordered_json code;
    code["type"] = c.type;
    code["payload"] = c.payload;
    out["codes"].push_back(std::move(code));
  }
  out["message"] = r.message;
  return out;
}

OcrResult ocr_result_from_value(const nlohmann::json& value) {
  // The two steps are separate so that a bad field cannot hide the outcome: for {"ok": true,
  // "text": 5} read_fields gives nothing, the text stays empty, and `ok` is still true from the
  // lookup below.
  OcrResult result = read_fields(value).value_or(OcrResult{});
  auto ok = value.is_object() ? value.find("ok") : value.end();
  result.ok = value.is_object() && ok != value.end() && ok->is_boolean() && ok->get<bool>();
  if (!result.ok && result.message.empty()) result.message = "识别失败";
  return result;
}

std::optional<OcrResult> run_ocr(const state::App& app, const std::string& bytes, std::string* error) {
  const std::filesystem::path folder = app.state().data_dir / "shots";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    if (error) *error = describe_fs_error("无法创建文件夹", folder, ec);
    return std::nullopt;
  }
  // A fresh uuid per call keeps recognitions running side by side from sharing a work file.
  const std::filesystem::path file = folder / ("ocr-" + base::new_uuid_v4() + ".png");
  if (!write_file_or_error(file, bytes, true, error)) return std::nullopt;

  const recorder::HelperResult run = recorder::run_helper({"ocr", base::replace_invalid_utf8(file.string())});
  // Removed before the outcome is looked at, so a failed run cleans up too. The error_code
  // overload does not throw on a filesystem error, and the code is ignored.
  std::filesystem::remove(file, ec);
  if (!run.ok()) {
    if (error) *error = run.error;
    return std::nullopt;
  }
  return ocr_result_from_value(*run.value);
}

}  // namespace screenshot
