// The command names live in one place, the command table; the permission
// table and the pages' API must name exactly the same commands, so a command
// added in one place and forgotten in another fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "commands/command_table.h"
#include "config/window_permissions.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> table_names() {
  std::set<std::string> names;
  for (const commands::Command& c : commands::command_table()) names.emplace(c.name);
  return names;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The command names a page source passes to invoke / invokeRaw as literals.
std::set<std::string> invoked_names(const std::string& source) {
  static const std::regex call(R"(\binvoke(?:Raw)?\s*(?:<[^(]*>)?\s*\(\s*['"`]([A-Za-z0-9_.]+)['"`])");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), call); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1].str());
  return names;
}

std::string listed(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  for (const auto& n : a)
    if (!b.count(n)) out.insert(n);
  return out;
}

TEST(CommandNames, ThePermissionTableAllowsExactlyTheTablesCommands) {
  std::set<std::string> allowed;
  for (const std::string_view name : config::application_commands) EXPECT_TRUE(allowed.emplace(name).second) << name;
  const std::set<std::string> table = table_names();
  EXPECT_EQ(minus(table, allowed), std::set<std::string>{}) << "in the command table but not allowed to any window: "
                                                           << listed(minus(table, allowed));
  EXPECT_EQ(minus(allowed, table), std::set<std::string>{}) << "allowed but not in the command table: "
                                                           << listed(minus(allowed, table));
}

TEST(CommandNames, ThePagesApiCallsExactlyTheTablesCommands) {
  const fs::path api = fs::path(OMBREL_SOURCE_DIR) / "web" / "src" / "api.ts";
  const std::string source = read_text(api);
  ASSERT_FALSE(source.empty()) << api;
  const std::set<std::string> called = invoked_names(source);
  const std::set<std::string> table = table_names();
  EXPECT_EQ(minus(table, called), std::set<std::string>{}) << "no method in api.ts: " << listed(minus(table, called));
  EXPECT_EQ(minus(called, table), std::set<std::string>{}) << "api.ts calls commands the table lacks: "
                                                          << listed(minus(called, table));
}

// Pages may also invoke a command by its name elsewhere: every such name must
// be a command of the table (names with a dot are the shell's own).
TEST(CommandNames, EveryPageInvokesOnlyCommandsOfTheTable) {
  const std::set<std::string> table = table_names();
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(OMBREL_SOURCE_DIR) / "web" / "src")) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".ts" && ext != ".tsx")) continue;
    if (entry.path().filename().string().find(".test.") != std::string::npos) continue;
    for (const std::string& name : invoked_names(read_text(entry.path()))) {
      if (name.find('.') != std::string::npos) continue;
      EXPECT_TRUE(table.count(name)) << entry.path() << " invokes " << name << ", which the table lacks";
    }
  }
}

}  // namespace
