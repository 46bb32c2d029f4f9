// Global shortcuts on a real X server: keys typed with xdotool reach the
// registered action once (Num Lock on, a key held down), a combination that
// another client grabbed first fails with its warn line, and a suspension
// stops delivery until its watchdog restores it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../base/temp_folder.h"
#include "shell/linux/gtk_shell.h"
#include "shell/main_thread.h"
#include "shortcuts/global_shortcuts.h"
#include "state/app.h"
#include "state/app_state.h"

// Last: Xlib's macros clash with other headers.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

// Turns the default GLib main context by hand, since no running loop is there to dispatch the
// grabbed keys. Each test registers shortcuts, has xdotool type from a second thread while this
// one pumps, and then compares `calls`, which the fixture's actions fill through the shell's
// handler and handle_global_shortcut. One shell serves the whole suite, while state, app and
// `calls` are new for each test.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE keeps the iteration from blocking, so the predicate and the deadline are still checked
    // when no event arrives.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The limit lies a second beyond `d`, so the predicate normally ends the wait and the result can
// be dropped.
void pump_for(std::chrono::milliseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  pump_until([&] { return std::chrono::steady_clock::now() > end; }, d + 1s);
}

// Runs xdotool while the main loop keeps turning (the grabs answer there).
void xdotool(const std::string& args) {
  // Written by the runner and read by the pumping thread, hence atomic. It is set even when the
  // command fails, so a failure does not use up the 20 seconds.
  std::atomic<bool> done{false};
  std::thread runner([&] {
    const std::string command = "xdotool " + args;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    done = true;
  });
  pump_until([&] { return done.load(); }, 20s);
  runner.join();
  // Keys already sent may not have been dispatched when xdotool exits. The extra turns let them
  // arrive, and let an unwanted second delivery show up, before the caller looks at `calls`.
  pump_for(150ms);
}

// Released from its owner in SetUpTestSuite and not deleted here, so it outlives each fixture that
// points to it.
shell::gtk::GtkShell* g_desktop = nullptr;

class X11ShortcutsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shell::ShellOptions options;
    options.app_id = "com.qelvar.recorder.test";
    options.program_name = "qelvar";
    auto made = shell::gtk::GtkShell::create(options);
    ASSERT_TRUE(made.ok()) << made.error();
    g_desktop = std::move(made).value().release();
  }

  X11ShortcutsTest() {
    state_ = std::make_shared<state::AppState>(dir_.path() / "settings.json", dir_.path() / "data",
                                               state::default_settings(), std::vector<library::RecordingItem>{});
    app_ = std::make_shared<state::App>(state_, g_desktop);
    state::install_app(app_);
    shortcuts::ShortcutActions a;
    // The mode is appended even when empty, so a screenshot without a mode is recorded as "shot "
    // with its trailing space.
    a.begin_screenshot = [this](std::uint32_t, const std::string& mode) { calls.push_back("shot " + mode); };
    a.begin_recording_flow = [this](const std::string& mode) { calls.push_back("flow " + mode); };
    shortcuts::set_shortcut_actions(a);
    g_desktop->global_shortcuts().set_handler([this](const shell::Accelerator& s, bool pressed) {
      shortcuts::handle_global_shortcut(app_, s, pressed);
    });
  }
  // Undoes what the test left in process-wide places. The actions capture `this`, so they are
  // replaced by empty ones before the members go.
  ~X11ShortcutsTest() override {
    shortcuts::end_shortcut_suspension();
    g_desktop->global_shortcuts().unregister_all();
    shortcuts::set_shortcut_actions({});
    state::install_app(nullptr);
  }

  TempFolder dir_;
  std::shared_ptr<state::AppState> state_;
  std::shared_ptr<state::App> app_;
  std::vector<std::string> calls;
};

TEST_F(X11ShortcutsTest, AKeyFiresOnceWithNumLockOnAndWhileHeld) {
  // The returned list holds the combinations that could not be registered, so empty means every
  // one was accepted.
  ASSERT_TRUE(shortcuts::apply_shortcuts(*app_).empty());
  xdotool("key alt+shift+r");
  EXPECT_EQ(calls, (std::vector<std::string>{"flow region"}));

  calls.clear();
  // X matches a grab's modifiers exactly and Num Lock counts as one, so a grab for Alt+Shift alone
  // would miss this key. The second press puts the lock back as it was.
  xdotool("key Num_Lock");
  xdotool("key alt+shift+a");
  xdotool("key Num_Lock");
  EXPECT_EQ(calls, (std::vector<std::string>{"shot "}));

  // Held for a second: the server repeats the key, the action runs once.
  calls.clear();
  xdotool("keydown alt+shift+o sleep 1.2 keyup alt+shift+o");
  EXPECT_EQ(calls, (std::vector<std::string>{"shot ocr"}));
}

TEST_F(X11ShortcutsTest, AKeyAnotherClientHoldsFailsWithItsText) {
  // A second connection counts as another client to the server, so its grab conflicts with the
  // shell's.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode k = XKeysymToKeycode(other, XStringToKeysym("k"));
  XGrabKey(other, k, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  // Xlib buffers requests. Without this round trip the grab might reach the server after
  // apply_shortcuts had already taken the combination.
  XSync(other, False);

  // The spaces are deliberate: the failed list and the log line must both show the trimmed text.
  state_->user_settings.write()->hotkeys["openMain"] = " Ctrl+Alt+K ";
  testing::internal::CaptureStdout();
  const std::vector<std::string> failed = shortcuts::apply_shortcuts(*app_);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(failed, (std::vector<std::string>{"Ctrl+Alt+K"}));
  EXPECT_NE(log.find("[qelvar_lib::shortcuts][WARN] 快捷键 Ctrl+Alt+K（openMain）注册失败: 该组合键已被其他程序占用"),
            std::string::npos)
      << log;
  // The others still work.
  xdotool("key alt+shift+f");
  EXPECT_EQ(calls, (std::vector<std::string>{"flow fullscreen"}));
  XCloseDisplay(other);
}

TEST_F(X11ShortcutsTest, SuspensionStopsDeliveryUntilTheWatchdog) {
  // Long enough for the first key to be typed while still suspended, short enough to wait for. The
  // setting outlives the fixture, so the end of the test sets 20 seconds.
  shortcuts::set_suspension_timeout(1500ms);
  ASSERT_TRUE(shortcuts::apply_shortcuts(*app_).empty());
  std::atomic<bool> done{false};
  // The watchdog registers again from its own thread, through the main loop.
  shortcuts::suspend_shortcuts(app_, true);
  xdotool("key alt+shift+r");
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(pump_until([] { return !shortcuts::shortcuts_suspended(); }, 10s));
  // The flag alone does not show that the grab is back, so this keeps pumping until the action can
  // be looked up again.
  pump_until([&] { return shortcuts::registered_action(shell::parse_accelerator("Alt+Shift+R").value()).has_value(); });
  xdotool("key alt+shift+r");
  EXPECT_EQ(calls, (std::vector<std::string>{"flow region"}));
  shortcuts::set_suspension_timeout(20s);
  (void)done;
}

}  // namespace
