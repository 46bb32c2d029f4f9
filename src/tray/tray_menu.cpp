/*
 * Builds the tray menu from the recording phase, the shortcuts and the update state, and turns
 * clicks into calls of registered actions. create_tray installs the click handler and the first
 * menu; refresh_tray later queues a rebuild on the main thread. Item ids join the two halves:
 * build_tray_menu writes them and on_tray_menu_event compares them, ignoring any it does not know.
 * The actions sit in a mutex-guarded store filled by set_tray_actions, and one that is not set is
 * skipped.
 */
#include "tray/tray_menu.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "base/log.h"
#include "session/format_duration.h"
#include "session/session_state.h"
#include "shell/main_thread.h"
#include "shell/shell.h"
#include "state/app.h"
#include "state/app_state.h"
#include "updater/update_runtime.h"

namespace tray {

namespace {

constexpr const char* log_target = "qelvar_lib::tray";
constexpr const char* idle_tooltip = "Ombrel";
constexpr const char* recording_tooltip = "Ombrel - 录制中，单击结束";

// Leaked on purpose: menu events may arrive while the process ends.
struct Actions {
  std::mutex mutex;
  TrayActions actions;
};
Actions& actions_store() {
  static Actions* a = new Actions();
  return *a;
}
// Returns a copy, so the callbacks run with the mutex released and may themselves call
// set_tray_actions without a deadlock.
TrayActions actions() {
  std::lock_guard lock(actions_store().mutex);
  return actions_store().actions;
}

// True from the moment a rebuild is queued until that rebuild starts.
std::atomic<bool> refresh_queued{false};

shell::TrayMenuEntry item(std::string id, std::string text, std::string accelerator = {}, bool enabled = true) {
  shell::TrayMenuEntry e;
  e.id = std::move(id);
  e.text = std::move(text);
  e.accelerator = std::move(accelerator);
  e.enabled = enabled;
  return e;
}

shell::TrayMenuEntry separator() {
  shell::TrayMenuEntry e;
  e.separator = true;
  return e;
}

}  // namespace

std::vector<shell::TrayMenuEntry> build_tray_menu(const state::App& app) {
  state::AppState& st = app.state();
  // The guard lives only for this statement. Phase, shortcuts and update state are each copied out
  // under their own lock, and no two of those locks are held together here.
  const session::RecPhase phase = st.session.lock()->phase;
  const state::ShortcutMap hotkeys = st.user_settings.read()->hotkeys;
  shell::Shell* desktop = app.shell();

  // An accelerator the menu cannot show is left off; the item stays.
  auto accel = [&](const char* action) -> std::string {
    auto it = hotkeys.find(action);
    if (it == hotkeys.end() || it->second.empty()) return {};
    // Without a shell there is nothing to ask, so the text is passed on unchecked.
    if (desktop && !desktop->tray().accepts_accelerator(it->second)) return {};
    return it->second;
  };

  std::vector<shell::TrayMenuEntry> menu;
  switch (phase) {
    case session::RecPhase::starting:
    case session::RecPhase::recording:
    case session::RecPhase::paused: {
      double duration;
      bool paused;
      {
        // Both values are taken under one lock so that they belong to the same moment; the
        // formatting waits until it is released.
        auto s = st.session.lock();
        duration = s->duration;
        paused = s->paused;
      }
      menu.push_back(item("stop", "结束录制  " + session::format_duration(duration), accel("record")));
      menu.push_back(item("pause", paused ? "继续录制" : "暂停录制", accel("pause")));
      menu.push_back(item("restart", "重新录制"));
      menu.push_back(item("cancel", "取消录制（不保存）"));
      break;
    }
    case session::RecPhase::finalizing:
      // A disabled line that only shows the state; on_tray_menu_event has no branch for its id.
      menu.push_back(item("busy", "正在保存录制…", {}, false));
      break;
    case session::RecPhase::idle:
    case session::RecPhase::selecting:
      menu.push_back(item("shot", "截图", accel("shot")));
      menu.push_back(item("shot_ocr", "提取文字", accel("shotOcr")));
      menu.push_back(item("shot_pin", "截图并钉在屏幕上", accel("shotPin")));
      menu.push_back(item("shot_delay", "3 秒后截图", accel("shotDelay")));
      menu.push_back(separator());
      menu.push_back(item("rec_region", "区域录制", accel("record")));
      menu.push_back(item("rec_full", "全屏录制", accel("recordFullscreen")));
      menu.push_back(item("rec_window", "窗口录制", accel("recordWindow")));
      break;
  }
  menu.push_back(separator());
  menu.push_back(item("open_main", "打开Ombrel", accel("openMain")));
  menu.push_back(item("open_library", "最近录制"));
  menu.push_back(separator());

  updater::UpdateStatus status;
  std::optional<std::string> offered;
  double progress;
  {
    auto u = st.update_runtime.lock();
    status = u->status;
    if (u->info) offered = u->info->version;
    // A NaN or infinite progress would show up as a word in the percentage, so it becomes 0. A
    // progress of 0.42 is shown as 42%.
    progress = std::isfinite(u->progress) ? u->progress : 0;
  }
  using updater::UpdateStatus;
  // available and ready need a version for their text. If info is absent, both end in the last
  // branch and show the plain check item.
  if (status == UpdateStatus::checking) {
    menu.push_back(item("busy_update", "正在检查更新…", {}, false));
  } else if (status == UpdateStatus::available && offered) {
    menu.push_back(item("update_show", "● 发现新版本 " + *offered));
  } else if (status == UpdateStatus::downloading) {
    menu.push_back(item("update_show", fmt::format("正在下载更新 {:.0f}%", progress * 100.0)));
  } else if (status == UpdateStatus::ready && offered) {
    menu.push_back(item("update_install", "● 重启以更新到 " + *offered));
  } else {
    menu.push_back(item("update_check", "检查更新…"));
  }
  menu.push_back(item("settings", "设置…", "CmdOrCtrl+,"));
  menu.push_back(separator());
  // Quit is greyed out while starting, recording, paused or finalizing, so the menu cannot end the
  // process in the middle of a recording.
  const bool can_quit = phase == session::RecPhase::idle || phase == session::RecPhase::selecting;
  menu.push_back(item("quit", "退出Ombrel", "CmdOrCtrl+Q", can_quit));
  return menu;
}

void refresh_tray(const std::shared_ptr<state::App>& app) {
  if (!app) return;
  shell::Shell* desktop = app->shell();
  // Nothing is lost before the tray exists, because create_tray builds its menu from the state at
  // that time.
  if (!desktop || !desktop->tray().state().created) return;
  // exchange returns the previous value: of three quick calls the first gets false and queues the
  // job, the other two get true and return.
  if (refresh_queued.exchange(true)) return;  // folded into the one already queued
  // The rebuild runs once the burst has reached the main thread's queue, and
  // reads the phase and settings as they are then.
  shell::run_on_main([weak = std::weak_ptr<state::App>(app)] {
    // Cleared before any state is read. A change made during the rebuild then queues another one;
    // clearing at the end could drop a change that came after its value had been read.
    refresh_queued.store(false);
    // The queued job holds only a weak pointer, so it does not keep the app alive and does nothing
    // once the app is gone.
    const std::shared_ptr<state::App> a = weak.lock();
    if (!a || !a->shell()) return;
    const session::RecPhase phase = a->state().session.lock()->phase;
    shell::Tray& t = a->shell()->tray();
    // starting and finalizing fall to the other branch and show the idle icon, although their
    // menus differ from the idle one.
    if (phase == session::RecPhase::recording || phase == session::RecPhase::paused) {
      t.set_icon(shell::TrayIcon::recording);
      t.set_tooltip(recording_tooltip);
    } else {
      t.set_icon(shell::TrayIcon::idle);
      // Only this branch touches the title; while recording or paused it is left as it stands.
      t.set_title(std::nullopt);
      t.set_tooltip(idle_tooltip);
    }
    t.set_menu(build_tray_menu(*a));
  });
}

void set_tray_actions(TrayActions a) {
  std::lock_guard lock(actions_store().mutex);
  actions_store().actions = std::move(a);
}

void on_tray_menu_event(const std::string& id) {
  const TrayActions act = actions();
  // Tests the function before calling it, so a click that comes before its action is registered
  // has no effect.
  auto call = [](const auto& fn, auto&&... args) {
    if (fn) fn(std::forward<decltype(args)>(args)...);
  };
  // The four screenshot items share one action. shot_delay differs from shot only in the 3u, which
  // matches the three seconds in its menu text.
  if (id == "shot") call(act.begin_screenshot, 0u, std::string());
  else if (id == "shot_ocr") call(act.begin_screenshot, 0u, std::string("ocr"));
  else if (id == "shot_pin") call(act.begin_screenshot, 0u, std::string("pin"));
  else if (id == "shot_delay") call(act.begin_screenshot, 3u, std::string());
  else if (id == "rec_region") call(act.begin_recording_flow, std::string("region"));
  else if (id == "rec_full") call(act.begin_recording_flow, std::string("fullscreen"));
  else if (id == "rec_window") call(act.begin_recording_flow, std::string("window"));
  else if (id == "stop") call(act.session_stop);
  else if (id == "pause") call(act.toggle_pause);
  else if (id == "cancel") call(act.session_cancel);
  else if (id == "restart") call(act.session_restart);
  else if (id == "open_main") call(act.show_main_window, std::string("home"));
  else if (id == "open_library") call(act.show_main_window, std::string("library"));
  else if (id == "settings") call(act.show_main_window, std::string("settings"));
  else if (id == "update_show") call(act.open_update_window);
  else if (id == "update_check") {
    call(act.open_update_window);
    call(act.tray_update_check);
  } else if (id == "update_install") {
    // Tested here and not through call, because the returned text is needed for the log.
    if (act.install_pending_update) {
      const std::string failure = act.install_pending_update();
      base::log::warn(log_target, "{}", failure);
      call(act.open_update_window);
    }
  } else if (id == "quit") {
    call(act.request_exit);
  }
}

shell::Outcome create_tray(const std::shared_ptr<state::App>& app) {
  // app must not be null here, whereas refresh_tray accepts null and returns.
  shell::Shell* desktop = app->shell();
  if (!desktop) return shell::fail("没有桌面，无法创建托盘图标");
  // Installed before the icon is created, so that the first click already has a receiver.
  desktop->tray().set_menu_handler([](const std::string& id) { on_tray_menu_event(id); });
  return desktop->tray().create(shell::TrayIcon::idle, idle_tooltip, build_tray_menu(*app));
}

}  // namespace tray
