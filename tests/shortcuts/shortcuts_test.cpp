// Registering the `hotkeys`, dispatching a pressed combination by phase, and
// the suspension with its watchdog — against the headless desktop.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../base/temp_folder.h"
#include "shell/headless_shell.h"
#include "shortcuts/global_shortcuts.h"
#include "state/app.h"
#include "state/app_state.h"

namespace {

using namespace std::chrono_literals;
using session::RecPhase;

// Drives the shortcut registry against a headless desktop: settings go in through set_hotkeys,
// apply_shortcuts registers them, and simulated key presses come back through the handler to
// actions that only write their name into a list. Tests then read that list with calls() or ask
// the desktop what is registered. Changing the settings alone registers nothing, so
// apply_shortcuts must follow. The App, the actions and the suspension live outside the fixture,
// which is why it sets them up and takes them down itself.
shell::Accelerator combo(const std::string& text) { return shell::parse_accelerator(text).value(); }

class ShortcutsTest : public ::testing::Test {
 protected:
  ShortcutsTest() {
    state_ = std::make_shared<state::AppState>(dir_.path() / "settings.json", dir_.path() / "data",
                                               state::default_settings(), std::vector<library::RecordingItem>{});
    app_ = std::make_shared<state::App>(state_, &desktop_);
    state::install_app(app_);
    shortcuts::ShortcutActions a;
    a.begin_screenshot = [this](std::uint32_t delay, const std::string& mode) {
      note("shot " + std::to_string(delay) + " " + mode);
    };
    a.begin_recording_flow = [this](const std::string& mode) { note("flow " + mode); };
    a.session_stop = [this] { note("stop"); };
    a.toggle_pause = [this] { note("pause"); };
    a.reset_before_capture = [this] { note("reset"); };
    a.show_main_home = [this] { note("main"); };
    a.toggle_pins = [this] { note("pins"); };
    shortcuts::set_shortcut_actions(a);
    // Sends both presses and releases on with the pressed flag; telling them apart is left to
    // handle_global_shortcut.
    desktop_.global_shortcuts().set_handler([this](const shell::Accelerator& s, bool pressed) {
      shortcuts::handle_global_shortcut(app_, s, pressed);
    });
  }
  // The suspension is ended and pending work flushed while the actions are still in place. The
  // actions capture this fixture, so they are cleared before it goes away.
  ~ShortcutsTest() override {
    shortcuts::end_shortcut_suspension();
    desktop_.flush();
    shortcuts::set_shortcut_actions({});
    state::install_app(nullptr);
  }

  // Takes the lock because an action may run on a thread other than the test's.
  void note(std::string what) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(what));
  }
  // Flushes before locking, since note() needs the same mutex to record pending calls. The
  // exchange empties the list, so each check sees only what happened since the previous one.
  std::vector<std::string> calls() {
    desktop_.flush();
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }
  // Overwrites only the named entries and leaves the other defaults registered beside them.
  void set_hotkeys(std::initializer_list<std::pair<const std::string, std::string>> entries) {
    auto s = state_->user_settings.write();
    for (const auto& [k, v] : entries) s->hotkeys[k] = v;
  }
  // The lock lasts until the end of this statement, so it is released before any key is pressed.
  void set_phase(RecPhase p) { state_->session.lock()->phase = p; }

  // Members are destroyed in reverse order: app_ goes before desktop_, to which it holds a
  // pointer, and dir_ goes last because state_ uses paths inside it.
  TempFolder dir_;
  shell::HeadlessShell desktop_;
  std::shared_ptr<state::AppState> state_;
  std::shared_ptr<state::App> app_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

TEST_F(ShortcutsTest, DefaultsRegisterFiveShortcuts) {
  EXPECT_TRUE(shortcuts::apply_shortcuts(*app_).empty());
  std::vector<std::string> expected;
  for (const char* t : {"Alt+Shift+F", "Alt+Shift+P", "Alt+Shift+R", "Alt+Shift+A", "Alt+Shift+O"}) {
    expected.push_back(combo(t).identity());  // map order: pause, record, recordFullscreen, shot, shotOcr
  }
  auto registered = desktop_.global_shortcuts().registered();
  // Both lists are sorted because the order of registration is not being tested.
  std::sort(registered.begin(), registered.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(registered, expected);
}

TEST_F(ShortcutsTest, FailuresAreTrimmedAndTheFirstEntryKeepsADuplicate) {
  // Each entry leads to a different outcome. Ctrl+Bogus does not parse, Ctrl+Alt+K is held
  // elsewhere, and record takes the combination that shot has by default, despite its blanks and
  // mixed case.
  set_hotkeys({{"record", "  alt+SHIFT+a "}, {"openMain", "Ctrl+Bogus"}, {"pause", "Ctrl+Alt+K"}});
  desktop_.global_shortcuts().hold_elsewhere(combo("Ctrl+Alt+K"));
  const std::vector<std::string> failed = shortcuts::apply_shortcuts(*app_);
  // Map order: openMain, pause, record, recordFullscreen, shot, shotOcr.
  EXPECT_EQ(failed, (std::vector<std::string>{"Ctrl+Bogus", "Ctrl+Alt+K", "Alt+Shift+A"}));
  // record comes before shot in map order, so it keeps the combination and shot's "Alt+Shift+A" is
  // the one reported as failed.
  EXPECT_EQ(shortcuts::registered_action(combo("Alt+Shift+A")), "record");
  EXPECT_EQ(shortcuts::registered_action(combo("Ctrl+Alt+K")), std::nullopt);
}

TEST_F(ShortcutsTest, KeysActByPhaseAndOnlyOnPress) {
  set_hotkeys({{"recordWindow", "Ctrl+Alt+W"}, {"shotDelay", "Ctrl+Alt+D"}, {"openMain", "Ctrl+Alt+M"},
               {"pinsToggle", "Ctrl+Alt+T"}});
  ASSERT_TRUE(shortcuts::apply_shortcuts(*app_).empty());
  auto& keys = desktop_.global_shortcuts();

  struct Case {
    RecPhase phase;
    const char* key;
    std::vector<std::string> expected;
  };
  // A recording key depends on the phase: idle starts a flow, selecting resets, recording and
  // paused stop, and starting and finalizing ignore it. In phases that stop, the key's own mode
  // does not matter, so the window key ends a paused recording too. "shot 3 " ends in a blank
  // because its mode is empty.
  const std::vector<Case> cases{
      {RecPhase::idle, "Alt+Shift+A", {"shot 0 "}},
      {RecPhase::idle, "Alt+Shift+O", {"shot 0 ocr"}},
      {RecPhase::idle, "Ctrl+Alt+D", {"shot 3 "}},
      {RecPhase::idle, "Alt+Shift+R", {"flow region"}},
      {RecPhase::idle, "Alt+Shift+F", {"flow fullscreen"}},
      {RecPhase::idle, "Ctrl+Alt+W", {"flow window"}},
      {RecPhase::selecting, "Alt+Shift+R", {"reset"}},
      {RecPhase::recording, "Alt+Shift+R", {"stop"}},
      {RecPhase::paused, "Ctrl+Alt+W", {"stop"}},
      {RecPhase::starting, "Alt+Shift+R", {}},
      {RecPhase::finalizing, "Alt+Shift+F", {}},
      {RecPhase::recording, "Alt+Shift+P", {"pause"}},
      {RecPhase::idle, "Ctrl+Alt+M", {"main"}},
      {RecPhase::idle, "Ctrl+Alt+T", {"pins"}},
  };
  for (const Case& c : cases) {
    set_phase(c.phase);
    keys.user_presses(combo(c.key));
    // The release follows every press, so an action that also ran on release would appear twice in
    // the list.
    keys.user_releases(combo(c.key));
    EXPECT_EQ(calls(), c.expected) << c.key << " in phase " << static_cast<int>(c.phase);
  }
}

TEST_F(ShortcutsTest, SuspensionEndsByCallOrByTheLatestWatchdog) {
  // Short enough to wait for in a test. The value outlives the fixture, so the last line of the
  // test sets it to 20 seconds.
  shortcuts::set_suspension_timeout(2000ms);
  ASSERT_TRUE(shortcuts::apply_shortcuts(*app_).empty());
  auto& keys = desktop_.global_shortcuts();

  // On: nothing registered, and registering does nothing while suspended.
  shortcuts::suspend_shortcuts(app_, true);
  EXPECT_TRUE(keys.registered().empty());
  // While suspended, the empty result means nothing was tried, not that everything was registered.
  EXPECT_TRUE(shortcuts::apply_shortcuts(*app_).empty());
  EXPECT_TRUE(keys.registered().empty());
  keys.user_presses(combo("Alt+Shift+A"));
  EXPECT_TRUE(calls().empty());

  // Off: back at once.
  shortcuts::suspend_shortcuts(app_, false);
  EXPECT_EQ(keys.registered().size(), 5u);

  // Off while not suspended does nothing.
  const int unregistered = keys.unregister_count();
  shortcuts::suspend_shortcuts(app_, false);
  // An unchanged count shows that the shortcuts were not dropped and registered again.
  EXPECT_EQ(keys.unregister_count(), unregistered);

  // On, on again: only the second call's watchdog restores them.
  shortcuts::suspend_shortcuts(app_, true);
  std::this_thread::sleep_for(1000ms);
  shortcuts::suspend_shortcuts(app_, true);
  // The first watchdog is due at 2000 ms and the second at 1000 + 2000 = 3000 ms. This check falls
  // at about 2200 ms, so shortcuts present here would mean the outdated watchdog had restored
  // them.
  std::this_thread::sleep_for(1200ms);  // the first watchdog has woken by now, the second not
  EXPECT_TRUE(keys.registered().empty());
  // The watchdog registers them one by one from its own thread.
  for (int i = 0; i < 1000 && keys.registered().size() < 5; ++i) std::this_thread::sleep_for(10ms);
  // The loop above waits up to 1000 times 10 ms, about 10 seconds, and stops early once all five
  // are back.
  EXPECT_EQ(keys.registered().size(), 5u);
  EXPECT_FALSE(shortcuts::shortcuts_suspended());
  shortcuts::set_suspension_timeout(std::chrono::seconds(20));
}

}  // namespace
