#pragma once
// An export of one clip (the `req` argument of start_export). A plain value;
// the decoder is pure and may run on any thread.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "base/record_reader.h"

namespace library {

// Fields in the order of the JSON keys (in the comments).
struct ExportRequest {
  std::string source;                  // source: the media file to cut
  std::string output;                  // output: the file to write
  std::string format;                  // format: "gif", "mp4", else a plain video file
  double start = 0;                    // start: clip start in seconds
  double end = 0;                      // end: clip end in seconds; <= 0 means the end of the media
  std::optional<std::uint32_t> width;  // width: output width in pixels; none = unchanged
  std::optional<std::uint32_t> fps;    // fps: output frame rate; none = unchanged
  std::string quality;                 // quality: "low", "medium", anything else = high
  bool mute = false;                   // mute: leave the audio out
  std::optional<double> duration;      // duration: the media's length as the caller knows it

  bool operator==(const ExportRequest&) const = default;
};

// Strict decoder: `width`, `fps` and `duration` may be absent or null, every
// other key is required; a known key given twice or a value of the wrong type
// is refused; unknown keys are ignored. On failure: nothing, and the message
// in `error`.
std::optional<ExportRequest> decode_export_request(const nlohmann::json& value, base::RepeatedKeys repeated,
                                                   std::string* error);

}  // namespace library
