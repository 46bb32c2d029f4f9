/*
 * Checks with a table that portal value 1 means dark and 2 light whatever the theme, while 0 or no
 * value leaves it to the theme name, where Yaru-DARK counts as dark but Darkroom does not.
 */
#include "shell/linux/color_scheme_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell::gtk::prefers_dark;

TEST(DesktopAppearance, PortalChoiceWinsOverTheThemeName) {
  struct Case {
    std::optional<std::uint32_t> portal;
    const char* theme;
    bool dark;
  } cases[] = {
      {1u, "Adwaita", true},       {2u, "Adwaita-dark", false}, {0u, "Adwaita-dark", true},
      {0u, "Adwaita", false},      {std::nullopt, "Yaru-DARK", true}, {std::nullopt, "Darkroom", false},
      {std::nullopt, "dark", true}, {std::nullopt, "", false},   {7u, "Breeze", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prefers_dark(c.portal, c.theme), c.dark)
        << (c.portal ? std::to_string(*c.portal) : "none") << " " << c.theme;
  }
}

}  // namespace
