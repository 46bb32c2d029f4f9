/*
 * Reads each permission field independently, so an unusable one falls back without losing the
 * other, and writes both back.
 */
#include "recorder/permissions.h"

namespace recorder {

Permissions permissions_from_value(const nlohmann::json& value) {
  Permissions p;
  // Set before the early return, so a non-object also gives "undetermined" instead of the struct's
  // empty string.
  p.microphone = "undetermined";
  if (!value.is_object()) return p;
  if (const auto screen = value.find("screen"); screen != value.end() && screen->is_boolean())
    p.screen = screen->get<bool>();
  if (const auto mic = value.find("microphone"); mic != value.end() && mic->is_string())
    p.microphone = mic->get<std::string>();
  return p;
}

nlohmann::ordered_json serialize_permissions(const Permissions& p) {
  nlohmann::ordered_json j;
  j["screen"] = p.screen;
  j["microphone"] = p.microphone;
  return j;
}

}  // namespace recorder
