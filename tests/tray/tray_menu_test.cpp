// The tray menu for every phase and update status, its actions, and the
// refresh that folds a burst of requests into one rebuild.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "../base/temp_folder.h"
#include "shell/headless_shell.h"
#include "shell/main_thread.h"
#include "state/app.h"
#include "state/app_state.h"
#include "tray/tray_menu.h"

namespace {

using session::RecPhase;
using updater::UpdateStatus;

// id, text, accelerator, enabled; "-" for a separator.
struct Row {
  std::string id;
  std::string text;
  std::string accelerator;
  bool enabled = true;
  // Lets EXPECT_EQ compare whole menus row by row, including the enabled flag.
  bool operator==(const Row&) const = default;
};

// Found by GoogleTest through the type of Row, so a mismatch prints readable rows in place of raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.id << ", " << r.text << ", " << r.accelerator << ", " << r.enabled << "}";
}

std::vector<Row> rows(const std::vector<shell::TrayMenuEntry>& menu) {
  std::vector<Row> out;
  for (const auto& e : menu) {
    // Separators become one fixed row, so whatever else their entries hold does not affect the
    // comparison.
    if (e.separator) out.push_back({"-", "", "", true});
    else out.push_back({e.id, e.text, e.accelerator, e.enabled});
  }
  return out;
}

// The eight rows that end the menu in every phase. The update row is the fourth from the end,
// which the updater test relies on. It is greyed out just for "busy_update"; quit is passed in
// because it depends on the phase.
const std::vector<Row> common_tail(const std::string& update_id, const std::string& update_text, bool quit) {
  return {{"-", "", "", true},
          {"open_main", "打开Ombrel", "", true},
          {"open_library", "最近录制", "", true},
          {"-", "", "", true},
          {update_id, update_text, "", update_id != "busy_update"},
          {"settings", "设置…", "CmdOrCtrl+,", true},
          {"-", "", "", true},
          {"quit", "退出Ombrel", "CmdOrCtrl+Q", quit}};
}

class TrayTest : public ::testing::Test {
 protected:
  // The order follows the dependencies: the app takes the state and a pointer to the desktop, and
  // is installed globally last.
  TrayTest() {
    state_ = std::make_shared<state::AppState>(dir_.path() / "settings.json", dir_.path() / "data",
                                               state::default_settings(), std::vector<library::RecordingItem>{});
    app_ = std::make_shared<state::App>(state_, &desktop_);
    state::install_app(app_);
  }
  ~TrayTest() override {
    // Lets queued main-thread work finish while the app is still installed; then the two globals
    // are cleared for the next test.
    desktop_.flush();
    tray::set_tray_actions({});
    state::install_app(nullptr);
  }

  void set_phase(RecPhase phase, double duration = 0, bool paused = false) {
    // One lock covers the three writes, so no reader sees a new phase with an old duration.
    auto s = state_->session.lock();
    s->phase = phase;
    s->duration = duration;
    s->paused = paused;
  }

  // Declaration order matters: members are destroyed from the bottom up, so the app handle goes
  // before the desktop it points to, and the folder goes last.
  TempFolder dir_;
  shell::HeadlessShell desktop_;
  std::shared_ptr<state::AppState> state_;
  std::shared_ptr<state::App> app_;
};

TEST_F(TrayTest, IdleMenuWithDefaultShortcuts) {
  std::vector<Row> expected{{"shot", "截图", "Alt+Shift+A", true},
                            {"shot_ocr", "提取文字", "Alt+Shift+O", true},
                            {"shot_pin", "截图并钉在屏幕上", "", true},
                            {"shot_delay", "3 秒后截图", "", true},
                            {"-", "", "", true},
                            {"rec_region", "区域录制", "Alt+Shift+R", true},
                            {"rec_full", "全屏录制", "Alt+Shift+F", true},
                            {"rec_window", "窗口录制", "", true}};
  for (const Row& r : common_tail("update_check", "检查更新…", true)) expected.push_back(r);
  EXPECT_EQ(rows(tray::build_tray_menu(*app_)), expected);

  // While a region is being selected nothing is recorded yet, so the menu must equal the idle one.
  set_phase(RecPhase::selecting);
  EXPECT_EQ(rows(tray::build_tray_menu(*app_)), expected);
}

TEST_F(TrayTest, BusyPhases) {
  struct Case {
    RecPhase phase;
    double duration;
    bool paused;
    std::vector<Row> head;
  };
  // The time is cut to whole seconds, and hours appear when needed: 65.4 gives 01:05, and 3725 =
  // 3600 + 2*60 + 5 gives 1:02:05. Stop carries the shortcut that starts a region recording in the
  // idle menu. Finalizing offers one disabled row, since the recording can no longer be stopped or
  // cancelled from here.
  const std::vector<Case> cases{
      {RecPhase::recording, 65.4, false,
       {{"stop", "结束录制  01:05", "Alt+Shift+R", true}, {"pause", "暂停录制", "Alt+Shift+P", true},
        {"restart", "重新录制", "", true}, {"cancel", "取消录制（不保存）", "", true}}},
      {RecPhase::paused, 3725, true,
       {{"stop", "结束录制  1:02:05", "Alt+Shift+R", true}, {"pause", "继续录制", "Alt+Shift+P", true},
        {"restart", "重新录制", "", true}, {"cancel", "取消录制（不保存）", "", true}}},
      {RecPhase::starting, 0, false,
       {{"stop", "结束录制  00:00", "Alt+Shift+R", true}, {"pause", "暂停录制", "Alt+Shift+P", true},
        {"restart", "重新录制", "", true}, {"cancel", "取消录制（不保存）", "", true}}},
      {RecPhase::finalizing, 10, false, {{"busy", "正在保存录制…", "", false}}},
  };
  for (const Case& c : cases) {
    set_phase(c.phase, c.duration, c.paused);
    std::vector<Row> expected = c.head;
    // False because quitting is disabled in each of these phases.
    for (const Row& r : common_tail("update_check", "检查更新…", false)) expected.push_back(r);
    EXPECT_EQ(rows(tray::build_tray_menu(*app_)), expected) << static_cast<int>(c.phase);
  }
}

TEST_F(TrayTest, UpdateItemFollowsTheUpdaterStatus) {
  struct Case {
    UpdateStatus status;
    bool offered;
    double progress;
    Row item;
  };
  // The status alone does not decide the row: available or ready without update details falls back
  // to the plain check, and so does an error even with details. Progress is rounded, not cut:
  // 0.426 is 42.6 percent and shows as 43%.
  const std::vector<Case> cases{
      {UpdateStatus::idle, false, 0, {"update_check", "检查更新…", "", true}},
      {UpdateStatus::checking, false, 0, {"busy_update", "正在检查更新…", "", false}},
      {UpdateStatus::available, true, 0, {"update_show", "● 发现新版本 0.3.0", "", true}},
      {UpdateStatus::available, false, 0, {"update_check", "检查更新…", "", true}},
      {UpdateStatus::downloading, true, 0.426, {"update_show", "正在下载更新 43%", "", true}},
      {UpdateStatus::ready, true, 1, {"update_install", "● 重启以更新到 0.3.0", "", true}},
      {UpdateStatus::ready, false, 1, {"update_check", "检查更新…", "", true}},
      {UpdateStatus::error, true, 0, {"update_check", "检查更新…", "", true}},
  };
  for (const Case& c : cases) {
    {
      // The lock ends with this block, before build_tray_menu reads the updater state.
      auto u = state_->update_runtime.lock();
      u->status = c.status;
      u->progress = c.progress;
      // The cases share one state, so an offer left by the previous case has to be removed first.
      u->info.reset();
      if (c.offered) u->info = updater::UpdateInfo{"0.3.0", "0.1.0", "", std::nullopt, false};
    }
    const auto menu = rows(tray::build_tray_menu(*app_));
    ASSERT_GE(menu.size(), 5u);
    // Fourth from the end is the update row in common_tail; counting from the end is independent
    // of the rows above it.
    EXPECT_EQ(menu[menu.size() - 4], c.item) << static_cast<int>(c.status);
  }
}

TEST_F(TrayTest, AnAcceleratorTheMenuCannotShowIsLeftOff) {
  // The write access lasts for this statement alone, so the build below can read the settings. The
  // row has to stay present and enabled, losing just its accelerator.
  state_->user_settings.write()->hotkeys["shot"] = "Alt+Shift+Nonsense";
  const auto menu = rows(tray::build_tray_menu(*app_));
  EXPECT_EQ(menu[0], (Row{"shot", "截图", "", true}));
  EXPECT_EQ(menu[1], (Row{"shot_ocr", "提取文字", "Alt+Shift+O", true}));
}

TEST_F(TrayTest, MenuItemsRunTheirActions) {
  std::vector<std::string> calls;
  std::mutex mutex;
  // Takes the lock so that actions may be recorded from a thread other than the test's.
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(what));
  };
  tray::TrayActions actions;
  actions.begin_screenshot = [&](std::uint32_t delay, const std::string& mode) {
    // An empty mode leaves a trailing space, which is why the expected texts include "shot 0 " and
    // "shot 3 ".
    note("shot " + std::to_string(delay) + " " + mode);
  };
  actions.begin_recording_flow = [&](const std::string& mode) { note("flow " + mode); };
  actions.session_stop = [&] { note("stop"); };
  actions.toggle_pause = [&] { note("pause"); };
  actions.session_cancel = [&] { note("cancel"); };
  actions.session_restart = [&] { note("restart"); };
  actions.show_main_window = [&](const std::string& tab) { note("main " + tab); };
  actions.open_update_window = [&] { note("update window"); };
  actions.tray_update_check = [&] { note("check"); };
  actions.install_pending_update = [&] {
    note("install");
    // A returned text reports a failed installation. The expected "update window" after "install"
    // is the reaction to it.
    return std::string("安装失败");
  };
  actions.request_exit = [&] { note("quit"); };
  tray::set_tray_actions(actions);
  ASSERT_TRUE(tray::create_tray(app_).ok());

  // The last three ids, two disabled rows and an unknown one, must record nothing. The other 18
  // give 20 calls, because update_check opens the window before it checks and the failed
  // update_install opens it afterwards.
  for (const char* id : {"shot", "shot_ocr", "shot_pin", "shot_delay", "rec_region", "rec_full", "rec_window",
                         "stop", "pause", "cancel", "restart", "open_main", "open_library", "settings",
                         "update_show", "update_check", "update_install", "quit", "busy", "busy_update", "nope"}) {
    desktop_.tray().user_chooses(id);
  }
  desktop_.flush();
  EXPECT_EQ(calls, (std::vector<std::string>{"shot 0 ", "shot 0 ocr", "shot 0 pin", "shot 3 ", "flow region",
                                              "flow fullscreen", "flow window", "stop", "pause", "cancel",
                                              "restart", "main home", "main library", "main settings",
                                              "update window", "update window", "check", "install",
                                              "update window", "quit"}));
}

TEST_F(TrayTest, RefreshShowsThePhaseAndFoldsABurstIntoOneBuild) {
  ASSERT_TRUE(tray::create_tray(app_).ok());
  desktop_.flush();
  EXPECT_EQ(desktop_.tray().state().tooltip, "Ombrel");
  // Creating the tray may already have built menus, so the burst is measured against this count.
  const int builds_before = desktop_.tray().menu_builds();

  set_phase(RecPhase::recording, 5);
  // Hold the main thread so that the burst queues up behind one task.
  std::atomic<bool> release{false};
  // Returns without waiting for the task; otherwise the line that sets release would not be
  // reached.
  shell::run_on_main([&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // Twenty requests arrive while the main thread is held, and together they may cost one rebuild.
  for (int i = 0; i < 20; ++i) tray::refresh_tray(app_);
  // Has to come before the flush, which would otherwise wait for a task that cannot end.
  release = true;
  desktop_.flush();
  // The second flush covers work that was queued while the first one ran.
  desktop_.flush();

  const shell::TrayState shown = desktop_.tray().state();
  EXPECT_EQ(shown.icon, shell::TrayIcon::recording);
  EXPECT_EQ(shown.tooltip, "Ombrel - 录制中，单击结束");
  ASSERT_FALSE(shown.menu.empty());
  EXPECT_EQ(shown.menu.front().id, "stop");
  EXPECT_EQ(desktop_.tray().menu_builds(), builds_before + 1);

  // Gives the idle refresh a title to remove; without it the nullopt check below would prove
  // nothing.
  desktop_.tray().set_title(std::string("00:05"));
  set_phase(RecPhase::idle);
  tray::refresh_tray(app_);
  desktop_.flush();
  desktop_.flush();
  EXPECT_EQ(desktop_.tray().state().icon, shell::TrayIcon::idle);
  EXPECT_EQ(desktop_.tray().state().title, std::nullopt);
  EXPECT_EQ(desktop_.tray().state().tooltip, "Ombrel");
}

TEST_F(TrayTest, ACreationFailureIsReported) {
  // Set before create_tray, whose result must carry this text unchanged.
  desktop_.tray().fail_creation("no tray host");
  const shell::Outcome made = tray::create_tray(app_);
  EXPECT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "no tray host");
}

}  // namespace
