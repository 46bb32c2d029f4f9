#include "session/recording_config.h"

#include "base/json_util.h"

namespace session {

namespace {

// A floating-point member: "100.0" for a whole number, null when not finite.
std::string float_member(std::string_view key, double value) {
  return base::json_string_literal(key) + ":" + base::f64_text(value);
}

std::string member(std::string_view key, const nlohmann::json& value) {
  return base::json_string_literal(key) + ":" + base::dump_json(value);
}

}  // namespace

std::string recording_config_text(const RecordingConfigInputs& in) {
  const BeginRequest& req = in.request;
  // Written by hand in byte order of the keys, so the floats keep their
  // fraction and nothing depends on a map's ordering.
  std::string text = "{";
  auto add = [&](std::string part) {
    if (text.size() > 1) text += ",";
    text += part;
  };
  add(member("codec", in.codec));
  add(member("displayId", in.display_id));
  add(member("excludePids", nlohmann::json::array({in.own_pid})));
  add(member("fps", req.fps));
  add(member("micDeviceId", in.mic_device));
  add(member("microphone", req.microphone));
  add(member("output", in.output));
  add(member("quality", req.quality));
  if (req.rect) {
    add(base::json_string_literal("rect") + ":{" + float_member("height", req.rect->height) + "," +
        float_member("width", req.rect->width) + "," + float_member("x", req.rect->x) + "," +
        float_member("y", req.rect->y) + "}");
  }
  add(member("showCursor", req.show_cursor));
  add(member("systemAudio", req.system_audio));
  if (req.window_id) add(member("windowId", *req.window_id));
  text += "}";
  return text;
}

}  // namespace session
