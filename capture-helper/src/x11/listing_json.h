#pragma once
// The JSON forms of displays and windows in the helper's answers (`displays`,
// `windows` and the window list of `screenshot`). Pure functions.
#include <nlohmann/json.hpp>

#include "x11/monitors.h"
#include "x11/window_list.h"

namespace x11 {

// {id, x, y, width, height (logical points), scale, name, main}
nlohmann::json display_json(const Monitor& monitor);

// {id, x, y, width, height (global logical points), title, app, pid}
nlohmann::json window_json(const WindowInfo& window, double scale);

nlohmann::json windows_json(const std::vector<WindowInfo>& windows, double scale);

}  // namespace x11
