#include "commands/overlay_backdrop.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/log.h"
#include "recorder/display_list.h"
#include "recorder/run_helper.h"
#include "shell/shell.h"

namespace commands {

namespace {

constexpr const char* kTarget = "qelvar_lib::overlay";
constexpr auto reuse_for = std::chrono::seconds(3);
// Without a compositor the windows uncovered by the overlays repaint
// themselves only after they hear of it; give them a moment first.
constexpr auto settle_time = std::chrono::milliseconds(150);

struct Capture {
  std::chrono::steady_clock::time_point taken{};
  std::map<std::uint32_t, std::string> images;  // by the helper's display id
};

std::mutex capture_mutex;
Capture last_capture;  // guarded by capture_mutex

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The helper's private folder ("…/qelvar-shot-XXXXXX") goes with its images.
void remove_capture_folder(const std::filesystem::path& image) {
  const std::filesystem::path folder = image.parent_path();
  if (!folder.filename().string().starts_with("qelvar-shot-")) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

Capture capture_displays(const state::App& app) {
  Capture capture;
  shell::Shell* desktop = app.shell();
  std::vector<std::string> overlays;
  if (desktop) {
    for (const std::string& label : desktop->windows().labels())
      if (label.starts_with("overlay-")) overlays.push_back(label);
    for (const std::string& label : overlays) (void)desktop->windows().hide(label);
    if (!overlays.empty()) std::this_thread::sleep_for(settle_time);
  }
  const recorder::HelperResult result = recorder::run_helper({"screenshot"});
  if (desktop) {
    for (const std::string& label : overlays) (void)desktop->windows().raise(label);
    if (auto under = recorder::display_under_cursor(app))
      (void)desktop->windows().focus("overlay-" + std::to_string(under->index));
  }
  capture.taken = std::chrono::steady_clock::now();
  if (!result.ok()) {
    base::log::warn(kTarget, "no frozen image for the overlays: {}", result.error);
    return capture;
  }
  const auto displays = result.value->find("displays");
  if (displays == result.value->end() || !displays->is_array()) return capture;
  std::optional<std::filesystem::path> any_image;
  for (const auto& d : *displays) {
    if (!d.is_object() || !d.contains("displayId") || !d.contains("path")) continue;
    if (!d["displayId"].is_number_unsigned() || !d["path"].is_string()) continue;
    const std::filesystem::path path = d["path"].get<std::string>();
    capture.images[d["displayId"].get<std::uint32_t>()] = read_file(path);
    any_image = path;
  }
  if (any_image) remove_capture_folder(*any_image);
  return capture;
}

}  // namespace

shell::IpcAnswer overlay_backdrop(const CommandContext& ctx, std::string monitor_id) {
  const std::optional<recorder::MonitorInfo> display = recorder::find_display(*ctx.app, monitor_id);
  if (!display || !display->display_id) return shell::IpcAnswer::reject("找不到显示器，请重新选择");
  std::lock_guard lock(capture_mutex);
  if (std::chrono::steady_clock::now() - last_capture.taken > reuse_for ||
      !last_capture.images.contains(*display->display_id))
    last_capture = capture_displays(*ctx.app);
  const auto image = last_capture.images.find(*display->display_id);
  if (image == last_capture.images.end() || image->second.empty())
    return shell::IpcAnswer::reject("无法读取屏幕");
  return shell::IpcAnswer::raw(image->second);
}

}  // namespace commands
