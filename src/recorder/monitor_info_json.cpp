/*
 * Writes displays as JSON, the list form calling the single form for each; ordered_json keeps the
 * keys in the order they are assigned here.
 */
#include "recorder/monitor_info_json.h"

namespace recorder {

nlohmann::ordered_json serialize_monitor(const MonitorInfo& m) {
  nlohmann::ordered_json j;
  j["id"] = m.id;
  j["index"] = m.index;
  j["name"] = m.name;
  j["x"] = m.x;
  j["y"] = m.y;
  j["width"] = m.width;
  j["height"] = m.height;
  j["scale"] = m.scale;
  j["physX"] = m.phys_x;
  j["physY"] = m.phys_y;
  j["physWidth"] = m.phys_width;
  j["physHeight"] = m.phys_height;
  j["primary"] = m.primary;
  // Wrapping both branches gives the conditional one type; display id 0 is still written as 0,
  // since only an empty optional becomes null.
  j["displayId"] = m.display_id ? nlohmann::ordered_json(*m.display_id) : nlohmann::ordered_json(nullptr);
  return j;
}

nlohmann::ordered_json serialize_monitor_list(const std::vector<MonitorInfo>& monitors) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const MonitorInfo& m : monitors) list.push_back(serialize_monitor(m));
  return list;
}

}  // namespace recorder
