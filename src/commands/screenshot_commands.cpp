/*
 * Adapts page commands to the screenshot functions and turns their ways of reporting failure (a
 * Result, an optional error text, or an empty optional beside an error string) into rejections.
 * Structured answers go out as JSON, image bytes as a raw answer. shot_to_record and shot_finish
 * end the screenshot session before their own work, so a failure after that point does not bring
 * it back. The session lock is taken here only to read the recording phase.
 */
#include "commands/screenshot_commands.h"

#include <fmt/format.h>

#include "screenshot/clipboard_copy.h"
#include "screenshot/file_errors.h"
#include "screenshot/shot_capture.h"
#include "screenshot/shot_finish.h"
#include "screenshot/shot_window_commands.h"
#include "screenshot/text_recognition.h"
#include "session/rec_state.h"
#include "session/region_overlays.h"
#include "session/start_recording.h"
#include "state/app_state.h"
#include "ui/display_windows.h"
#include "ui/toast_window.h"
#include "ui/window_url.h"

namespace commands {

namespace {

// The Result is taken by rvalue and its value moved into `on_value`, so a whole image is not
// copied on the way; `on_value` runs only on success.
template <class T, class F>
shell::IpcAnswer answer_or_reject(shell::Result<T>&& answer, F&& on_value) {
  if (!answer) return shell::IpcAnswer::reject(answer.error());
  return on_value(std::move(answer).value());
}

// Here a set optional means failure: it holds the error text, and an empty one gives null.
shell::IpcAnswer null_or_reject(const std::optional<std::string>& error) {
  return error ? shell::IpcAnswer::reject(*error) : reply_null();
}

shell::IpcAnswer ocr_answer(const state::App& app, const std::string& bytes) {
  std::string error;
  std::optional<screenshot::OcrResult> result = screenshot::run_ocr(app, bytes, &error);
  if (!result) return shell::IpcAnswer::reject(error);
  return reply_value(screenshot::serialize_ocr_result(*result));
}

}  // namespace

// Display "a" with x 10, y 20, width 300 and height 200 gives "a|10,20,300,200".
std::string region_preset(const std::string& monitor_id, const session::Rect& r) {
  return fmt::format("{}|{},{},{},{}", monitor_id, r.x, r.y, r.width, r.height);
}

shell::IpcAnswer start_screenshot(const CommandContext& ctx, std::optional<std::uint64_t> delay,
                                  std::optional<std::string> mode) {
  screenshot::begin_screenshot(ctx.app, delay.value_or(0), mode.value_or(""));
  return reply_null();
}

shell::IpcAnswer shot_context(const CommandContext& ctx, std::string monitor_id) {
  return answer_or_reject(screenshot::shot_context(*ctx.app, monitor_id), [](screenshot::ShotContext&& c) {
    return reply_value(screenshot::serialize_shot_context(c));
  });
}

shell::IpcAnswer shot_image(const CommandContext& ctx, std::string monitor_id) {
  return answer_or_reject(screenshot::shot_image(*ctx.app, monitor_id),
                          [](std::string&& bytes) { return shell::IpcAnswer::raw(std::move(bytes)); });
}

shell::IpcAnswer shot_focus(const CommandContext& ctx, std::string monitor_id) {
  screenshot::shot_focus(*ctx.app, monitor_id);
  return reply_null();
}

shell::IpcAnswer shot_cancel(const CommandContext& ctx) {
  screenshot::end_screenshot(*ctx.app);
  return reply_null();
}

shell::IpcAnswer shot_to_record(const CommandContext& ctx, std::string monitor_id,
                                std::optional<session::Rect> rect) {
  const state::App& app = *ctx.app;
  // The session ends before the phase is looked at, so it is gone even when a recording is under
  // way and the call just answers null.
  screenshot::end_screenshot(app);
  // The lock is a temporary that ends with this condition, so it is not held during the calls
  // below.
  if (app.state().session.lock()->phase != session::RecPhase::idle) return reply_null();
  ui::close_toast_window(app);
  // Leaving idle before the overlays open makes a repeated call stop at the test above.
  session::set_phase(app, session::RecPhase::selecting);
  // Without a rectangle the preset is empty and the display id goes unused.
  session::open_region_overlays(app, "region", rect ? region_preset(monitor_id, *rect) : std::string());
  return reply_null();
}

shell::IpcAnswer shot_finish(const CommandContext& ctx, RawBody body) {
  // Tested before end_screenshot, so a call without bytes leaves the session open.
  if (!body.is_bytes) return shell::IpcAnswer::reject("无效的图片数据");
  // Missing headers fall back to a copy with an empty display id and no rectangle.
  const std::string action = screenshot::request_header(body.headers, "x-action").value_or("copy");
  const std::string monitor = screenshot::request_header(body.headers, "x-monitor").value_or("");
  std::optional<screenshot::ShotRect> rect;
  if (auto text = screenshot::request_header(body.headers, "x-rect")) rect = screenshot::parse_shot_rect(*text);

  screenshot::end_screenshot(*ctx.app);
  screenshot::FinishOutcome outcome =
      screenshot::shot_finish_task(*ctx.app, action, std::move(body.bytes), monitor, rect);
  if (outcome.error) {
    ctx.app->report_error("shot_output", *outcome.error);
    return shell::IpcAnswer::reject(*outcome.error);
  }
  if (outcome.saved_path) return reply_value(nlohmann::json(*outcome.saved_path));
  return reply_null();
}

shell::IpcAnswer shot_ocr(const CommandContext& ctx, RawBody body) {
  if (!body.is_bytes) return shell::IpcAnswer::reject("无效的图片数据");
  return ocr_answer(*ctx.app, body.bytes);
}

shell::IpcAnswer ocr_image(const CommandContext& ctx, std::string path) {
  std::string error;
  std::optional<std::string> bytes = screenshot::read_file_or_error(path, &error);
  if (!bytes) return shell::IpcAnswer::reject(error);
  return ocr_answer(*ctx.app, *bytes);
}

shell::IpcAnswer copy_image(const CommandContext& ctx, std::string path) {
  return null_or_reject(screenshot::copy_image_file(*ctx.app, path));
}

shell::IpcAnswer copy_text(const CommandContext& ctx, std::string text) {
  return null_or_reject(screenshot::copy_text_to_clipboard(*ctx.app, std::move(text)));
}

shell::IpcAnswer save_image_copy(const CommandContext& ctx, std::string path) {
  std::string error;
  std::optional<std::string> saved = screenshot::save_image_copy(*ctx.app, path, &error);
  if (!saved) return shell::IpcAnswer::reject(error);
  return reply_value(nlohmann::json(*saved));
}

}  // namespace commands
