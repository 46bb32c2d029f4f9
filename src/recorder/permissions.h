#pragma once
// Whether the program may capture the screen and the microphone, as the
// permissions page shows it. Plain value; pure functions, any thread.
#include <nlohmann/json.hpp>

#include <string>

namespace recorder {

struct Permissions {
  bool screen = false;
  // "granted", "denied", "restricted" or "undetermined"; empty when the
  // helper could not answer.
  std::string microphone;

  bool operator==(const Permissions&) const = default;
};

// The helper's `permissions` answer read leniently: `screen` false unless it
// is the boolean true, `microphone` "undetermined" unless it is a string.
Permissions permissions_from_value(const nlohmann::json& value);

// {screen, microphone}.
nlohmann::ordered_json serialize_permissions(const Permissions& permissions);

}  // namespace recorder
