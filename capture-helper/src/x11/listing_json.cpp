/*
 * Turns monitors and windows into JSON. A monitor divides by its own scale, while a window holds
 * pixels and needs the scale passed in: width 300 at scale 2 gives 150.
 */
#include "x11/listing_json.h"

namespace x11 {

nlohmann::json display_json(const Monitor& m) {
  return {{"id", m.id},
          {"x", m.point_x()},
          {"y", m.point_y()},
          {"width", m.point_width()},
          {"height", m.point_height()},
          {"scale", m.scale},
          {"name", m.name},
          {"main", m.primary}};
}

nlohmann::json window_json(const WindowInfo& w, double scale) {
  return {{"id", static_cast<std::uint64_t>(w.id)},
          {"x", w.x / scale},
          {"y", w.y / scale},
          {"width", w.width / scale},
          {"height", w.height / scale},
          {"title", w.title},
          {"app", w.app},
          {"pid", w.pid}};
}

nlohmann::json windows_json(const std::vector<WindowInfo>& windows, double scale) {
  // Made an array explicitly, so an empty list is written as [] and not null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& w : windows) list.push_back(window_json(w, scale));
  return list;
}

}  // namespace x11
