#pragma once
// Reading the desktop's XSETTINGS: the settings manager owns the selection
// _XSETTINGS_S<screen> and keeps every setting in the property
// _XSETTINGS_SETTINGS of its window (the toolkits read their scale, fonts and
// themes from there).
//
// Pure functions over a Display*; use them on the thread that owns it.
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace x11 {

// The integer setting `name` in the XSETTINGS blob `data`; empty when the
// blob is malformed or holds no integer of that name.
std::optional<std::int32_t> xsettings_int_in(std::string_view data, std::string_view name);

// The integer setting `name` of the running settings manager; empty without
// one or without that setting.
std::optional<std::int32_t> xsettings_int(Display* display, std::string_view name);

}  // namespace x11
