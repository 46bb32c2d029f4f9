#pragma once
// WindowInfo read from the capture helper's window lists and written for the
// pages. Pure; any thread.
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "recorder/window_info.h"

namespace recorder {

// All or nothing: `value` must be an array whose every element is an object
// with `id` (a non-negative integer that fits 32 bits), `x`, `y`, `width`,
// `height` (numbers), `title` and `app` (strings); other keys (the helper's
// `pid`) are ignored. Nothing when any of this fails.
std::optional<std::vector<WindowInfo>> window_list_from_value(const nlohmann::json& value);

// {id, x, y, width, height, title, app} in that order.
nlohmann::ordered_json serialize_window(const WindowInfo& window);
nlohmann::ordered_json serialize_window_list(const std::vector<WindowInfo>& windows);

}  // namespace recorder
