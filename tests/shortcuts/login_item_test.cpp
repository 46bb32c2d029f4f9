// The login item: an XDG autostart entry written and removed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../base/temp_folder.h"
#include "shell/login_item.h"

namespace {

// Switches the login item on and off in a temporary folder and reads the written entry back with
// slurp, then checks the quoting on the text from login_item_entry alone. A file that cannot be
// opened reads as empty, so the searches for its content fail.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LoginItem, WritesAnAutostartEntryAndRemovesIt) {
  TempFolder dir;
  // Nothing here creates this subfolder, so set_login_item has to.
  const auto folder = dir.path() / "autostart";
  ASSERT_TRUE(shell::set_login_item(folder, "qelvar", "/opt/Ombrel/bin/qelvar", true).ok());
  const std::string entry = slurp(folder / "qelvar.desktop");
  // The line breaks at both ends make sure Exec stands as a complete line.
  EXPECT_NE(entry.find("\nExec=\"/opt/Ombrel/bin/qelvar\" --autostart\n"), std::string::npos) << entry;
  EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\n"));
  EXPECT_FALSE(std::filesystem::exists(folder / "qelvar.desktop.tmp"));

  ASSERT_TRUE(shell::set_login_item(folder, "qelvar", "/opt/Ombrel/bin/qelvar", false).ok());
  EXPECT_FALSE(std::filesystem::exists(folder / "qelvar.desktop"));
  // Removing what is not there is no failure.
  EXPECT_TRUE(shell::set_login_item(folder, "qelvar", "/opt/Ombrel/bin/qelvar", false).ok());
}

TEST(LoginItem, QuotesAProgramPathWithReservedCharacters) {
  // Two layers of escaping add up. Quoting puts a backslash before $, the double quote and the
  // backslash; the entry's string format then doubles each backslash. So $ is written as \\$ and a
  // single backslash as four.
  EXPECT_NE(shell::login_item_entry("/home/a b/$x\"y\\z/qelvar").find("Exec=\"/home/a b/\\\\$x\\\\\"y\\\\\\\\z/qelvar\" --autostart"),
            std::string::npos)
      << shell::login_item_entry("/home/a b/$x\"y\\z/qelvar");
}

}  // namespace
