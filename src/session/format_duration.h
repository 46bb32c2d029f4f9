#pragma once
// A recorded length as the tray and the menu-bar timer show it. Pure.
#include <string>

namespace session {

// Whole seconds (negative or NaN as 0, truncated, saturating): "mm:ss" below
// an hour ("01:05"), "h:mm:ss" from an hour on ("1:02:05").
std::string format_duration(double seconds);

}  // namespace session
