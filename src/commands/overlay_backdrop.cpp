#include "commands/overlay_backdrop.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/log.h"
#include "recorder/display_list.h"
#include "recorder/run_helper.h"
#include "screenshot/image_codec.h"
#include "shell/shell.h"
#include "state/app_state.h"

namespace commands {

namespace {

constexpr const char* kTarget = "qelvar_lib::overlay";
// Without a compositor the windows uncovered by the overlays repaint
// themselves only after they hear of it; give them a moment first.
constexpr auto settle_time = std::chrono::milliseconds(150);
// The image lies beneath a dimming and shows the screen as a backdrop only:
// high enough for text to stay crisp.
constexpr int jpeg_quality = 92;

struct Capture {
  std::uint64_t selection = 0;  // the selection it was taken for
  std::map<std::uint32_t, std::string> images;  // by the helper's display id
};

std::chrono::steady_clock::time_point overlays_hidden_at(const state::App& app) {
  return app.state().session.lock()->overlays_hidden_at;
}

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

// The overlays ask while still hidden, so the screen is taken as it is; only
// overlays that were on screen a moment ago (or are, for a page that showed
// itself early) make it wait for what they covered to repaint.
// A display's bitmap is some 8 MB, which takes the page longer to receive
// and decode than the JPEG takes to make; the bitmap is kept should the
// encoding fail.
std::string as_jpeg(std::string bitmap) {
  std::string error;
  const auto decoded = screenshot::decode_image(bitmap, screenshot::ImageFormat::bmp, &error);
  if (decoded)
    if (auto jpeg = decoded->encode_jpeg_rgb(jpeg_quality, &error)) return std::move(*jpeg);
  base::log::warn(kTarget, "frozen image kept as a bitmap: {}", error);
  return bitmap;
}

Capture capture_displays(const state::App& app) {
  Capture capture;
  shell::Shell* desktop = app.shell();
  std::vector<std::string> shown;
  if (desktop) {
    for (const std::string& label : desktop->windows().labels())
      if (label.starts_with("overlay-") && desktop->windows().is_visible(label).value_or(false))
        shown.push_back(label);
    for (const std::string& label : shown) (void)desktop->windows().hide(label);
  }
  const auto hidden_at = shown.empty() ? overlays_hidden_at(app) : std::chrono::steady_clock::now();
  if (const auto wait = hidden_at + settle_time - std::chrono::steady_clock::now(); wait.count() > 0)
    std::this_thread::sleep_for(wait);
  const auto asked = std::chrono::steady_clock::now();
  const recorder::HelperResult result = recorder::run_helper({"screenshot"});
  const auto helper_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
  if (desktop && !shown.empty()) {
    for (const std::string& label : shown) (void)desktop->windows().raise(label);
    if (auto under = recorder::display_under_cursor(app))
      (void)desktop->windows().focus("overlay-" + std::to_string(under->index));
  }
  if (!result.ok()) {
    base::log::warn(kTarget, "no frozen image for the overlays: {}", result.error);
    return capture;
  }
  const auto displays = result.value->find("displays");
  if (displays == result.value->end() || !displays->is_array()) return capture;
  std::optional<std::filesystem::path> any_image;
  std::map<std::uint32_t, std::future<std::string>> pictures;
  for (const auto& d : *displays) {
    if (!d.is_object() || !d.contains("displayId") || !d.contains("path")) continue;
    if (!d["displayId"].is_number_unsigned() || !d["path"].is_string()) continue;
    const std::filesystem::path path = d["path"].get<std::string>();
    pictures[d["displayId"].get<std::uint32_t>()] =
        std::async(std::launch::async, [path] { return as_jpeg(read_file(path)); });
    any_image = path;
  }
  for (auto& [id, picture] : pictures) capture.images[id] = picture.get();
  if (any_image) remove_capture_folder(*any_image);
  base::log::info(kTarget, "frozen image for the overlays: helper {:.0f} ms, read and encoded {:.0f} ms", helper_ms,
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count() -
                      helper_ms);
  return capture;
}

}  // namespace

shell::IpcAnswer overlay_backdrop(const CommandContext& ctx, std::string monitor_id) {
  const std::optional<recorder::MonitorInfo> display = recorder::find_display(*ctx.app, monitor_id);
  if (!display || !display->display_id) return shell::IpcAnswer::reject("找不到显示器，请重新选择");
  std::uint64_t selection = 0;
  {
    auto session = ctx.app->state().session.lock();
    if (session->overlay_request) selection = session->overlay_request->selection;
  }
  // One capture serves every overlay of a selection; a new selection, or none
  // (a page asking outside one), takes the screen again.
  std::lock_guard lock(capture_mutex);
  if (selection == 0 || last_capture.selection != selection || !last_capture.images.contains(*display->display_id)) {
    last_capture = capture_displays(*ctx.app);
    last_capture.selection = selection;
  }
  const auto image = last_capture.images.find(*display->display_id);
  if (image == last_capture.images.end() || image->second.empty())
    return shell::IpcAnswer::reject("无法读取屏幕");
  return shell::IpcAnswer::raw(image->second);
}

}  // namespace commands
