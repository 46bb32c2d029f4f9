#pragma once
// The JSON form of MonitorInfo sent to the pages: 14 keys in field order
// (id, index, name, x, y, width, height, scale, physX, physY, physWidth,
// physHeight, primary, displayId — null when unmatched). Pure; any thread.
#include <nlohmann/json.hpp>

#include <vector>

#include "recorder/monitor_info.h"

namespace recorder {

nlohmann::ordered_json serialize_monitor(const MonitorInfo& monitor);
nlohmann::ordered_json serialize_monitor_list(const std::vector<MonitorInfo>& monitors);

}  // namespace recorder
