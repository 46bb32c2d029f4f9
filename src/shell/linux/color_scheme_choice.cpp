/*
 * Lets a portal value of 1 or 2 decide; otherwise a theme name ending in "dark", in any letter
 * case, counts as dark.
 */
#include "shell/linux/color_scheme_choice.h"

#include <cctype>
#include <string>

namespace shell::gtk {

bool prefers_dark(std::optional<std::uint32_t> portal_color_scheme, std::string_view gtk_theme_name) {
  if (portal_color_scheme == 1u) return true;
  if (portal_color_scheme == 2u) return false;
  // For a shorter name, size() - 4 would wrap around.
  if (gtk_theme_name.size() < 4) return false;
  std::string tail(gtk_theme_name.substr(gtk_theme_name.size() - 4));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == "dark";
}

}  // namespace shell::gtk
