/*
 * Turns a JSON array into MicInfo values, passing each element through one checking helper, and
 * writes such values back under the same three keys.
 */
#include "recorder/mic_info.h"

namespace recorder {

namespace {

std::optional<MicInfo> mic_from_value(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  const auto id = v.find("id");
  const auto name = v.find("name");
  const auto is_default = v.find("default");
  if (id == v.end() || !id->is_string() || name == v.end() || !name->is_string()) return std::nullopt;
  // A missing `default` is accepted, but an explicit null is not a boolean and rejects the
  // element.
  if (is_default != v.end() && !is_default->is_boolean()) return std::nullopt;
  return MicInfo{id->get<std::string>(), name->get<std::string>(), is_default != v.end() && is_default->get<bool>()};
}

}  // namespace

std::optional<std::vector<MicInfo>> mic_list_from_value(const nlohmann::json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<MicInfo> list;
  for (const auto& element : value) {
    auto mic = mic_from_value(element);
    // One bad element discards those already read, while an empty array gives an empty list.
    if (!mic) return std::nullopt;
    list.push_back(std::move(*mic));
  }
  return list;
}

nlohmann::ordered_json serialize_mic_list(const std::vector<MicInfo>& mics) {
  // A default-constructed value is null, so without array() an empty list would serialize as null,
  // not [].
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const MicInfo& m : mics) {
    nlohmann::ordered_json j;
    j["id"] = m.id;
    j["name"] = m.name;
    j["default"] = m.is_default;
    list.push_back(std::move(j));
  }
  return list;
}

}  // namespace recorder
