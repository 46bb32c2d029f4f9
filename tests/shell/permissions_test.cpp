// The window command permissions: what every window may call, what it may
// not, and that the table matches the dispatcher and the pages' wrappers.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "commands/command_table.h"
#include "config/window_permissions.h"

namespace config {
namespace {

// Asks command_access for a verdict on a label and a command name, and checks it is application,
// shell, refused or unknown as expected. The first two tests cross these labels with the allowed
// commands, so a rule that left out one kind of window would fail; the refusal tests use main
// alone. The last two tests hold application_commands against the dispatcher's table and against
// the names called in the pages' source, so a command added in only one of the three places fails
// here.
const char* const kLabels[] = {"main", "editor", "update", "toast", "recbar", "border", "overlay-0", "shot-1",
                               "pin-6f1c2a7e-0d7b-4c8e-9a55-0b7f3b2d9c11"};

TEST(WindowPermissions, EveryWindowMayCallEveryApplicationCommand) {
  for (const char* label : kLabels)
    for (auto command : application_commands)
      EXPECT_EQ(command_access(label, command), CommandAccess::application) << label << " " << command;
}

TEST(WindowPermissions, WindowsMayMoveShowHideFocusCloseDragAndIgnoreThePointer) {
  for (const char* label : kLabels)
    for (const char* command :
         {"window.set_size", "window.set_position", "window.show", "window.hide", "window.set_focus", "window.close",
          "window.destroy", "window.start_dragging", "window.set_ignore_cursor_events", "window.inner_size",
          "window.internal_toggle_maximize", "dialog.message", "dialog.open", "dialog.save"})
      EXPECT_EQ(command_access(label, command), CommandAccess::shell) << label << " " << command;
}

// These dotted names come back as refused, while the undotted strings in the next test are
// unknown. A trailing blank is enough to lose a grant: "window.close " is refused although
// window.close is allowed.
TEST(WindowPermissions, OtherShellOperationsAreRefused) {
  for (const char* command :
       {"window.set_always_on_top", "window.set_decorations", "window.set_fullscreen", "window.set_min_size",
        "window.set_cursor_icon", "window.set_effects", "webview.set_zoom", "opener.open_url", "opener.reveal_item",
        "updater.check", "updater.download_and_install", "autostart.enable", "global_shortcut.register",
        "log.log", "automation.echo", "dialog.ask_password", "window.close "})
    EXPECT_EQ(command_access("main", command), CommandAccess::refused) << command;
}

TEST(WindowPermissions, ExactNamesOnly) {
  for (const char* command : {"x", "App_Info", "app_info ", "app_inf", "", "app_infox", "open_url\n"})
    EXPECT_EQ(command_access("main", command), CommandAccess::unknown) << command;
}

TEST(WindowPermissions, LabelPatterns) {
  EXPECT_TRUE(label_matches("*", ""));
  EXPECT_TRUE(label_matches("*", "overlay-3"));
  EXPECT_TRUE(label_matches("overlay-*", "overlay-3"));
  EXPECT_FALSE(label_matches("overlay-*", "shot-3"));
  // The first star takes XX and the second Y. Without the closing c, as in the next line, the
  // match fails.
  EXPECT_TRUE(label_matches("a*b*c", "aXXbYc"));
  EXPECT_FALSE(label_matches("a*b*c", "aXXbY"));
  EXPECT_TRUE(label_matches("main", "main"));
  EXPECT_FALSE(label_matches("main", "main2"));
  // Checked while compiling, so command_access has to stay usable in constant expressions.
  static_assert(command_access("main", "app_info") == CommandAccess::application);
}

TEST(WindowPermissions, TheTableMatchesTheDispatcher) {
  std::set<std::string_view> table(application_commands.begin(), application_commands.end());
  // The set drops duplicates, so this counts distinct names. Adding or removing a command means
  // changing the number too.
  EXPECT_EQ(table.size(), 64u);
  std::set<std::string_view> dispatched;
  for (const auto& c : commands::command_table()) dispatched.insert(c.name);
  EXPECT_EQ(table, dispatched);
}

TEST(WindowPermissions, TheTableMatchesThePagesWrappers) {
  // If the source cannot be opened, the text stays empty, no call is found and the final
  // comparison fails.
  std::ifstream in(OMBREL_SOURCE_DIR "/web/src/api.ts");
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();
  std::set<std::string> called;
  // Finds invoke<T>('name' and invokeRaw<T>('name'. The type argument may not contain an opening
  // parenthesis, and the name must be in single quotes and made of lower-case letters and
  // underscores; a wrapper written otherwise is not seen and shows up as missing.
  std::regex call(R"(invoke(?:Raw)?<[^(]*>\('([a-z_]+)')");
  for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) called.insert((*it)[1]);
  std::set<std::string> table(application_commands.begin(), application_commands.end());
  EXPECT_EQ(called, table);
}

}  // namespace
}  // namespace config
