#pragma once
// The configuration of one recording, as the main program hands it to
// `qelvar-capture record`, and its strict decoder.
//
// Thread-safety: plain data and a pure function; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace record {

// A region in the display's logical points, origin at its top-left corner.
struct CaptureRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Every optional key keeps its absence; the defaults and range rules are
// applied by the recorder's set-up, not here.
struct RecordConfig {
  std::string output;
  std::optional<std::uint32_t> display_id;
  std::optional<std::uint32_t> window_id;
  std::optional<CaptureRect> rect;
  std::optional<std::int64_t> fps;
  std::optional<bool> show_cursor;
  std::optional<std::string> codec;
  std::optional<std::string> quality;
  std::optional<bool> system_audio;
  std::optional<bool> microphone;
  std::optional<std::string> mic_device_id;
  std::optional<std::vector<std::int32_t>> exclude_pids;
  std::optional<double> output_scale;
};

// Why a configuration text was refused: a description for "参数无效：…".
struct ConfigError {
  std::string description;
};

// Decodes the configuration text. Keys are matched exactly; unknown keys are
// ignored; `null` counts as absent. Refused: text that is not one JSON object,
// a missing `output`, a value of the wrong JSON type, a `rect` lacking one of
// its four keys, and an `fps`, `displayId` or `windowId` that is not an
// integer fitting its type.
std::variant<RecordConfig, ConfigError> decode_record_config(const std::string& text);

}  // namespace record
