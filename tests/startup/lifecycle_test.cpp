// The end of the process and the window and launch handlers, with the
// headless desktop and a stand-in for the recording child.
#include "lib/lifecycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "../base/temp_folder.h"
#include "state/app.h"
#include "recorder/recorder_control.h"
#include "shell/headless_shell.h"
#include "state/app_state.h"
#include "ui/dock_policy.h"
#include "ui/main_window.h"
#include "ui/window_events.h"

namespace {

using namespace std::chrono_literals;
using session::RecPhase;

// Counts the control words a quit writes.
class CountingControl final : public recorder::RecorderControl {
 public:
  explicit CountingControl(std::shared_ptr<std::atomic<int>> stops) : stops_(std::move(stops)) {}
  bool pause(std::string*) override { return true; }
  bool resume(std::string*) override { return true; }
  bool stop(std::string*) override {
    ++*stops_;
    return true;
  }
  bool cancel(std::string*) override { return true; }

 private:
  std::shared_ptr<std::atomic<int>> stops_;
};

class Lifecycle : public ::testing::Test {
 protected:
  Lifecycle() {
    desktop.windows().set_event_handler([this](shell::WindowEvent& e) { lib::handle_window_event(*app, e); });
    ui::set_dock_visible(*app, false);
  }
  ~Lifecycle() override {
    if (pending_.valid()) desktop.quit(-1);  // a test that failed must not hang on its loop
    // No waiter of this test may reach the next test's desktop.
    wait_for_quit_waiters();
    app->end_desktop();
    desktop.flush();
    lib::set_quit_wait_timing({});
  }

  static void wait_for_quit_waiters() {
    for (int i = 0; i < 1000 && lib::quit_waiters_running() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(lib::quit_waiters_running(), 0);
  }

  void set_phase(RecPhase phase, bool with_control = false) {
    auto session = state->session.lock();
    session->phase = phase;
    if (with_control)
      session->control = std::make_unique<CountingControl>(stops);
    else
      session->control.reset();
  }

  // Runs the loop until an exit goes through; the exit code, or nothing when
  // the loop is still running after `wait`.
  std::optional<int> exit_after_request(int code, std::chrono::milliseconds wait) {
    auto running = std::async(std::launch::async, [this] { return desktop.run(); });
    lib::request_exit(app, code);
    if (running.wait_for(wait) != std::future_status::ready) {
      pending_ = std::move(running);
      return std::nullopt;
    }
    return running.get();
  }
  // Waits for the loop kept running by a held-back exit.
  std::optional<int> pending_exit(std::chrono::milliseconds wait) {
    if (!pending_.valid() || pending_.wait_for(wait) != std::future_status::ready) return std::nullopt;
    return pending_.get();
  }

  TempFolder dir;
  shell::HeadlessShell desktop;
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>(
      dir / "settings.json", dir / "data", state::default_settings(), std::vector<library::RecordingItem>{});
  std::shared_ptr<state::App> app = std::make_shared<state::App>(state, &desktop);
  std::shared_ptr<std::atomic<int>> stops = std::make_shared<std::atomic<int>>(0);
  std::future<int> pending_;
};

TEST_F(Lifecycle, AnExitWhileIdleOrSelectingGoesAheadWithItsCode) {
  for (const RecPhase phase : {RecPhase::idle, RecPhase::selecting}) {
    set_phase(phase);
    lib::RunEvent event{lib::RunEventKind::exit_requested, 3};
    lib::handle_run_event(app, event);
    EXPECT_FALSE(event.prevent_exit) << static_cast<int>(phase);
  }
  // The loop ends at once with the code asked for.
  EXPECT_EQ(exit_after_request(3, 5s), 3);
  EXPECT_EQ(stops->load(), 0);
}

TEST_F(Lifecycle, AnExitWithoutACodeIsAlwaysPrevented) {
  lib::RunEvent event{lib::RunEventKind::exit_requested, std::nullopt};
  lib::handle_run_event(app, event);
  EXPECT_TRUE(event.prevent_exit);
}

TEST_F(Lifecycle, ABusySessionIsStoppedAndTheExitComesWithTheRequestedCodeOnceIdle) {
  set_phase(RecPhase::recording, true);
  EXPECT_EQ(exit_after_request(2, 300ms), std::nullopt);  // held back
  EXPECT_EQ(stops->load(), 1);
  set_phase(RecPhase::finalizing);  // the helper answered `stopped`
  EXPECT_EQ(pending_exit(300ms), std::nullopt);
  const auto idle_at = std::chrono::steady_clock::now();
  set_phase(RecPhase::idle);
  EXPECT_EQ(pending_exit(5s), 2);  // a failure's code is kept
  EXPECT_LT(std::chrono::steady_clock::now() - idle_at, 1s);
}

TEST_F(Lifecycle, AWaiterThatRunsOutAsksAgainAndIsRefusedAgainWhileBusy) {
  lib::set_quit_wait_timing({10ms, 5});
  set_phase(RecPhase::finalizing, true);
  EXPECT_EQ(exit_after_request(0, 500ms), std::nullopt);
  EXPECT_GE(stops->load(), 3);  // each refused request stopped the session again
  set_phase(RecPhase::idle);
  EXPECT_EQ(pending_exit(5s), 0);
}

TEST_F(Lifecycle, AQuitWhileStartingWithoutAHelperHandleRemembersTheStop) {
  lib::set_quit_wait_timing({5ms, 1000});
  set_phase(RecPhase::starting);
  lib::RunEvent event{lib::RunEventKind::exit_requested, 0};
  lib::handle_run_event(app, event);
  EXPECT_TRUE(event.prevent_exit);
  EXPECT_TRUE(state->session.lock()->stop_requested);

  // With the handle stored the word goes to the helper instead.
  state->session.lock()->stop_requested = false;
  set_phase(RecPhase::starting, true);
  lib::RunEvent again{lib::RunEventKind::exit_requested, 0};
  lib::handle_run_event(app, again);
  EXPECT_EQ(stops->load(), 1);
  EXPECT_FALSE(state->session.lock()->stop_requested);

  // The two waiters end the loop once the session is idle; let both finish
  // while the desktop is still there.
  auto running = std::async(std::launch::async, [this] { return desktop.run(); });
  set_phase(RecPhase::idle);
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(running.get(), 0);
  wait_for_quit_waiters();
  desktop.flush();
}

// Pool and reader threads outlive the desktop at exit: once it has ended, a
// late request or event finds no desktop and does nothing.
TEST_F(Lifecycle, LateCallsAfterTheDesktopHasEndedDoNothing) {
  auto running = std::async(std::launch::async, [this] { return desktop.run(); });
  desktop.flush();
  app->end_desktop();
  EXPECT_EQ(app->shell(), nullptr);
  EXPECT_FALSE(app->desktop());
  lib::request_exit(app, 3);
  std::thread([this] { EXPECT_FALSE(ui::emit_to_windows(*app, "late://event", "1")); }).join();
  desktop.flush();  // the request's task has run, and done nothing
  EXPECT_TRUE(desktop.sent_events().empty());
  desktop.quit(0);
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(running.get(), 0);
}

// The end of the desktop waits for a use in flight on another thread.
TEST_F(Lifecycle, TheDesktopEndsOnlyAfterTheUsesInFlight) {
  std::promise<void> holding, release;
  std::thread user([&] {
    const state::DesktopUse use = app->desktop();
    EXPECT_TRUE(use);
    holding.set_value();
    release.get_future().wait();
  });
  holding.get_future().wait();
  std::atomic<bool> ended = false;
  std::thread ender([&] {
    app->end_desktop();
    ended = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(ended);
  release.set_value();
  ender.join();
  user.join();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(app->desktop());
}

TEST_F(Lifecycle, ClosingTheMainWindowHidesItAndASecondLaunchShowsItOnItsTab) {
  ui::show_main_window(*app, std::string("library"));
  ASSERT_TRUE(ui::dock_visible());
  desktop.user_closes("main");
  desktop.flush();
  auto main = desktop.window("main");
  ASSERT_TRUE(main);  // kept, only hidden
  EXPECT_FALSE(main->visible);
  EXPECT_FALSE(ui::dock_visible());
  EXPECT_TRUE(main->options.skip_taskbar);

  desktop.clear_records();
  lib::on_second_instance(*app, {"qelvar", "--autostart", "--selftest-record"}, "/tmp");
  main = desktop.window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_EQ(main->options.url, "index.html?view=main&tab=library");
  EXPECT_TRUE(desktop.sent_events().empty());  // no tab change
  EXPECT_TRUE(ui::dock_visible());

  lib::RunEvent reopen{lib::RunEventKind::reopen, std::nullopt};
  ASSERT_TRUE(desktop.windows().hide("main"));
  lib::handle_run_event(app, reopen);
  EXPECT_TRUE(desktop.window("main")->visible);
}

TEST_F(Lifecycle, OtherWindowsCloseNormallyAndTheEditorTakesTheTaskBarWithIt) {
  for (const bool show_dock_icon : {false, true}) {
    state->user_settings.write()->show_dock_icon = show_dock_icon;
    shell::WindowOptions editor;
    editor.label = "editor";
    editor.url = "index.html?view=editor&id=x";
    ASSERT_TRUE(desktop.windows().create(editor));
    ui::set_dock_visible(*app, true);
    desktop.user_closes("editor");
    desktop.flush();
    EXPECT_FALSE(desktop.windows().exists("editor"));
    EXPECT_EQ(ui::dock_visible(), show_dock_icon);
  }
  shell::WindowOptions overlay;
  overlay.label = "overlay-0";
  overlay.url = "index.html?view=overlay";
  ASSERT_TRUE(desktop.windows().create(overlay));
  desktop.user_closes("overlay-0");
  desktop.flush();
  EXPECT_FALSE(desktop.windows().exists("overlay-0"));
}

}  // namespace
