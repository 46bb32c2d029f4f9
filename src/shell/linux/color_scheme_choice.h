#pragma once
// Whether the desktop asks for dark windows.
#include <cstdint>
#include <optional>
#include <string_view>

namespace shell::gtk {

// The settings portal's org.freedesktop.appearance color-scheme: 0 no
// preference, 1 prefer dark, 2 prefer light. Without a preference (or a
// portal) a GTK theme whose name ends in "dark" (any case) means dark.
bool prefers_dark(std::optional<std::uint32_t> portal_color_scheme, std::string_view gtk_theme_name);

}  // namespace shell::gtk
