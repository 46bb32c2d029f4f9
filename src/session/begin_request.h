#pragma once
// The start request of a recording (the `req` argument of begin_recording)
// and the display-local rectangle it may carry. Plain values; the decoders
// are pure and may run on any thread.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "base/record_reader.h"

namespace session {

// A rectangle in a display's local logical points, origin at the display's
// top-left corner.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const Rect&) const = default;
};

// Fields in declaration order (JSON keys in the comments).
struct BeginRequest {
  std::string monitor_id;                  // monitorId: the `id` of a MonitorInfo
  std::optional<Rect> rect;                // rect: null = the whole display or a window
  std::optional<std::uint32_t> window_id;  // windowId: a WindowInfo id
  std::uint32_t fps = 0;                   // fps
  std::string quality;                     // quality: passed through to the helper
  std::string format;                      // format: output of the finished recording
  bool system_audio = false;               // systemAudio
  bool microphone = false;                 // microphone
  bool show_cursor = false;                // showCursor

  bool operator==(const BeginRequest&) const = default;
};

// Strict decoders: every field but `rect` / `windowId` is required (those two
// may be absent or null), a known key given twice or a value of the wrong type
// is refused, unknown keys are ignored. On failure: nothing, and the message
// in `error`.
std::optional<Rect> decode_rect(const nlohmann::json& value, base::RepeatedKeys repeated, std::string* error);
std::optional<BeginRequest> decode_begin_request(const nlohmann::json& value, base::RepeatedKeys repeated,
                                                 std::string* error);

}  // namespace session
