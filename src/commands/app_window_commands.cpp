#include "commands/app_window_commands.h"

#include <future>
#include <memory>

#include "base/json_util.h"
#include "commands/launchable_file.h"
#include "lib/lifecycle.h"
#include "shell/shell.h"
#include "ui/dock_policy.h"
#include "ui/editor_window.h"
#include "ui/main_window.h"
#include "ui/toast_window.h"
#include "ui/window_events.h"

namespace commands {

namespace {

using OpenerCall = void (shell::Opener::*)(std::string, shell::Opener::Done);

// Hands `target` to the opener and waits for its outcome. Not on the main
// thread: the outcome is delivered there. A `done` the opener drops without
// calling it breaks the promise, which rejects the call rather than leaving
// it hanging.
shell::IpcAnswer wait_for_opener(const CommandContext& ctx, OpenerCall call, std::string target) {
  shell::Shell* desktop = ctx.app->shell();
  if (!desktop) return shell::IpcAnswer::reject("no desktop");
  auto outcome = std::make_shared<std::promise<shell::Outcome>>();
  std::future<shell::Outcome> answer = outcome->get_future();
  (desktop->opener().*call)(std::move(target), [outcome](shell::Outcome o) { outcome->set_value(std::move(o)); });
  outcome.reset();
  const shell::Outcome result = answer.get();
  if (!result) return shell::IpcAnswer::reject(result.error());
  return reply_null();
}

}  // namespace

bool is_web_url(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  // A blank or control character would let the handler read the text as
  // more than one argument or as something else than a link.
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  return true;
}

shell::IpcAnswer show_main(const CommandContext& ctx, std::optional<std::string> tab) {
  ui::show_main_window(*ctx.app, tab);
  return reply_null();
}

shell::IpcAnswer open_url(const CommandContext& ctx, std::string url) {
  if (!is_web_url(url)) return shell::IpcAnswer::reject("无效链接");
  return wait_for_opener(ctx, &shell::Opener::open_url, std::move(url));
}

shell::IpcAnswer open_path(const CommandContext& ctx, std::string path) {
  if (is_launchable_content_type(file_content_type(path))) return shell::IpcAnswer::reject("不能打开程序、脚本或启动器文件");
  return wait_for_opener(ctx, &shell::Opener::open_path, std::move(path));
}

shell::IpcAnswer reveal_path(const CommandContext& ctx, std::string path) {
  return wait_for_opener(ctx, &shell::Opener::reveal_path, std::move(path));
}

shell::IpcAnswer close_toast(const CommandContext& ctx) {
  ui::close_toast_window(*ctx.app);
  return reply_null();
}

shell::IpcAnswer open_editor(const CommandContext& ctx, std::string id) {
  ui::close_toast_window(*ctx.app);
  ui::open_editor_window(*ctx.app, id);
  return reply_null();
}

shell::IpcAnswer window_hidden(const CommandContext& ctx) {
  ui::apply_dock_policy(*ctx.app);
  return reply_null();
}

shell::IpcAnswer overlay_focus(const CommandContext& ctx, std::string monitor_id) {
  (void)ui::emit_to_windows(*ctx.app, "overlay://focus", base::json_string_literal(monitor_id));
  return reply_null();
}

shell::IpcAnswer quit_app(const CommandContext& ctx) {
  lib::request_exit(ctx.app, 0);
  return reply_null();
}

}  // namespace commands
