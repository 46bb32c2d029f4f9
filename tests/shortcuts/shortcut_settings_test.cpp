// The settings and shortcut commands through the dispatcher, with the real
// shortcut registry behind the hooks and the headless desktop's key grabs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../commands/command_test_support.h"
#include "shell/headless_shell.h"
#include "shortcuts/global_shortcuts.h"

namespace {

using test_support::CommandTest;

// Sends settings and shortcut commands through the dispatcher and looks at three results: the JSON
// answer, the combinations grabbed on the headless desktop and the events sent to windows. The
// fixture ties them together by binding the App's hooks to the real registry, so update_settings
// reaches apply_shortcuts as it would with a desktop. The combo helper calls value() unchecked, so
// it must be given text that parses.
shell::Accelerator combo(const std::string& text) { return shell::parse_accelerator(text).value(); }

class ShortcutSettingsTest : public CommandTest {
 protected:
  // Installs the App, binds the hooks and then registers the shortcuts once, so each test starts
  // with the current settings already grabbed.
  ShortcutSettingsTest() {
    app_ = std::make_shared<state::App>(state_, &desktop_);
    state::install_app(app_);
    // The hook takes a plain pointer because the App holds its own hooks: a shared_ptr captured
    // there would form a cycle and keep the App alive.
    state::App* handle = app_.get();
    app_->bind_hooks([this, handle](state::AppHooks& h) {
      h.apply_shortcuts = [handle] { return shortcuts::apply_shortcuts(*handle); };
      h.end_shortcut_suspension = [] { shortcuts::end_shortcut_suspension(); };
      // Records the event name only and drops the payload.
      h.emit_to_windows = [this](std::string_view event, std::string_view) {
        events.emplace_back(event);
        return true;
      };
    });
    (void)shortcuts::apply_shortcuts(*app_);
  }
  // Runs while desktop_ still exists, since members are destroyed after this body.
  ~ShortcutSettingsTest() override {
    shortcuts::end_shortcut_suspension();
    desktop_.flush();
  }

  // Gives a JSON null when there is no answer or it is not JSON. A missing answer is also recorded
  // as a test failure; another kind of answer is not.
  nlohmann::json answer(const Outcome& out) {
    EXPECT_TRUE(out.answer.has_value());
    if (!out.answer || out.answer->kind != shell::IpcAnswer::Kind::json) return nullptr;
    return nlohmann::json::parse(out.answer->body);
  }

  shell::HeadlessShell desktop_;
  std::vector<std::string> events;
};

TEST_F(ShortcutSettingsTest, OnlyAHotkeyChangeRegistersAgain) {
  struct Case {
    const char* patch;
    bool registers_again;
    std::vector<std::string> failed;
    std::vector<const char*> registered_now;  // combinations that must answer
  };
  // The rows run in order within one fixture. The last row expects Alt+Shift+R again although the
  // row before gave record Ctrl+Alt+S, so a name left out of a hotkeys patch is not expected to
  // keep its earlier value.
  const std::vector<Case> cases{
      {R"({"fps":60})", false, {}, {"Alt+Shift+A"}},
      {R"({"shotKeys":{"copy":"Ctrl+Alt+C"}})", false, {}, {"Alt+Shift+A"}},
      {R"({"hotkeys":{"shot":"Ctrl+Alt+S"}})", true, {}, {"Ctrl+Alt+S", "Alt+Shift+R"}},
      {R"({"hotkeys":{"shot":"Ctrl+Alt+S","record":"Ctrl+Alt+S"}})", true, {"Ctrl+Alt+S"}, {"Ctrl+Alt+S"}},
      {R"({"hotkeys":{"shot":"Ctrl+Alt+X"}})", true, {"Ctrl+Alt+X"}, {"Alt+Shift+R"}},
  };
  // Makes this combination fail to register, which the last row relies on.
  desktop_.global_shortcuts().hold_elsewhere(combo("Ctrl+Alt+X"));
  for (const Case& c : cases) {
    events.clear();
    const int before = desktop_.global_shortcuts().unregister_count();
    const nlohmann::json result = answer(call("update_settings", std::string("{\"patch\":") + c.patch + "}"));
    // A new registration first drops the old grabs, so a higher count shows that it took place.
    // The count is compared with its value before the call because it keeps growing over the rows.
    EXPECT_EQ(desktop_.global_shortcuts().unregister_count() > before, c.registers_again) << c.patch;
    // An empty vector becomes an empty JSON array, so the field must be present even when nothing
    // failed.
    EXPECT_EQ(result["failedShortcuts"], nlohmann::json(c.failed)) << c.patch;
    for (const char* key : c.registered_now) {
      EXPECT_TRUE(shortcuts::registered_action(combo(key)).has_value()) << c.patch << " " << key;
    }
    // Exactly one event per update, whether or not the shortcuts were registered again.
    EXPECT_EQ(events, (std::vector<std::string>{"settings://changed"})) << c.patch;
  }
}

// Covers both ways a settings change can meet a suspension: a hotkeys patch lifts it and registers
// at once, while a reset leaves it in place.
TEST_F(ShortcutSettingsTest, AHotkeyChangeEndsASuspensionAndAResetDoesNot) {
  ASSERT_EQ(call("suspend_shortcuts", R"({"on":true})").answer->kind, shell::IpcAnswer::Kind::json);
  EXPECT_TRUE(desktop_.global_shortcuts().registered().empty());
  (void)call("update_settings", R"({"patch":{"hotkeys":{"shot":"Ctrl+Alt+S"}}})");
  EXPECT_FALSE(shortcuts::shortcuts_suspended());
  EXPECT_EQ(shortcuts::registered_action(combo("Ctrl+Alt+S")), "shot");

  (void)call("suspend_shortcuts", R"({"on":true})");
  (void)call("reset_settings");
  EXPECT_TRUE(shortcuts::shortcuts_suspended());
  EXPECT_TRUE(desktop_.global_shortcuts().registered().empty());
  (void)call("suspend_shortcuts", R"({"on":false})");
  // The reset restored shot to its default, but the grab appears only now that the suspension is
  // over.
  EXPECT_EQ(shortcuts::registered_action(combo("Alt+Shift+A")), "shot");
}

TEST_F(ShortcutSettingsTest, DefaultShortcutsListsBothMapsInOrder) {
  const auto out = call("default_shortcuts");
  ASSERT_TRUE(out.answer);
  const std::string body = out.answer->body;
  // Compares raw text, since parsing into nlohmann::json would sort the keys and hide their order.
  // Searching backwards from position 0 can match only at the start, so 0 means the body begins
  // with this text. An empty value is an action with no default combination.
  EXPECT_EQ(body.rfind("{\"hotkeys\":{\"openMain\":\"\",\"pause\":\"Alt+Shift+P\",\"pinsToggle\":\"\","
                       "\"record\":\"Alt+Shift+R\",\"recordFullscreen\":\"Alt+Shift+F\",\"recordWindow\":\"\","
                       "\"shot\":\"Alt+Shift+A\",\"shotDelay\":\"\",\"shotOcr\":\"Alt+Shift+O\",\"shotPin\":\"\"},"
                       "\"shotKeys\":{",
                       0),
            0u)
      << body;
}

}  // namespace
