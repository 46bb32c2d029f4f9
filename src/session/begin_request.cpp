/*
 * Turns JSON into the start request of a recording. Each decoder gives the reader its known keys,
 * asks for the fields one by one, and returns the record only if finish() accepts the whole.
 */
#include "session/begin_request.h"

namespace session {

std::optional<Rect> decode_rect(const nlohmann::json& value, base::RepeatedKeys repeated, std::string* error) {
  base::RecordReader reader(value, "Rect", {"x", "y", "width", "height"}, repeated);
  Rect rect;
  reader.required("x", rect.x);
  reader.required("y", rect.y);
  reader.required("width", rect.width);
  reader.required("height", rect.height);
  // The single reads above are not checked; this is the one place where a failure stops the
  // half-filled record from getting out.
  if (!reader.finish(error)) return std::nullopt;
  return rect;
}

std::optional<BeginRequest> decode_begin_request(const nlohmann::json& value, base::RepeatedKeys repeated,
                                                 std::string* error) {
  base::RecordReader reader(value, "BeginRequest",
                                {"monitorId", "rect", "windowId", "fps", "quality", "format", "systemAudio",
                                 "microphone", "showCursor"},
                                repeated);
  BeginRequest req;
  reader.required("monitorId", req.monitor_id);
  // The rectangle goes through decode_rect, so its four fields are as strict here as on their own.
  reader.optional("rect", req.rect, decode_rect);
  reader.optional("windowId", req.window_id);
  reader.required("fps", req.fps);
  reader.required("quality", req.quality);
  reader.required("format", req.format);
  reader.required("systemAudio", req.system_audio);
  reader.required("microphone", req.microphone);
  reader.required("showCursor", req.show_cursor);
  if (!reader.finish(error)) return std::nullopt;
  return req;
}

}  // namespace session
