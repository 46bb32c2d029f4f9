#pragma once
// One audio input device, as the microphone settings and the selection
// overlay list them, with its reading from the capture helper's `mics` answer
// and its JSON form. Plain value; pure functions, any thread.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace recorder {

struct MicInfo {
  std::string id;    // the device's unique id, what the micDevice setting stores
  std::string name;  // display name
  bool is_default = false;  // JSON `default`: the system's default input

  bool operator==(const MicInfo&) const = default;
};

// All or nothing: an array whose every element is an object with string `id`
// and `name` and, when present, a boolean `default` (absent: false).
std::optional<std::vector<MicInfo>> mic_list_from_value(const nlohmann::json& value);

// {id, name, default} per device.
nlohmann::ordered_json serialize_mic_list(const std::vector<MicInfo>& mics);

}  // namespace recorder
