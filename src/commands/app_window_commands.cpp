#include "commands/app_window_commands.h"

#include <memory>

#include "base/json_util.h"
#include "base/task_pool.h"
#include "commands/launchable_file.h"
#include "shell/shell.h"
#include "ui/dock_policy.h"
#include "ui/editor_window.h"
#include "ui/main_window.h"
#include "ui/toast_window.h"
#include "ui/window_events.h"

namespace commands {

namespace {

using OpenerCall = void (shell::Opener::*)(std::string, shell::Opener::Done);

// Hands `target` to the desktop's opener and answers when it has: no thread
// waits meanwhile. A `done` the opener drops without calling it lets go of
// the last copy of `later`, which rejects the call rather than leaving it
// hanging.
void answer_from_opener(const CommandContext& ctx, const Later& later, OpenerCall call, std::string target) {
  const state::DesktopUse desktop = ctx.app->desktop();
  if (!desktop) return later.reject("no desktop");
  (desktop->opener().*call)(std::move(target), [later](shell::Outcome outcome) {
    if (outcome) {
      later.resolve_null();
    } else {
      later.reject(outcome.error());
    }
  });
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

void open_url(const CommandContext& ctx, Later later, std::string url) {
  if (!is_web_url(url)) return later.reject("无效链接");
  answer_from_opener(ctx, later, &shell::Opener::open_url, std::move(url));
}

void open_path(const CommandContext& ctx, Later later, std::string path) {
  // Telling a program from a document reads the file: on the blocking pool,
  // so a file on a stalled mount holds up no window. The opener then answers
  // as for the others.
  base::blocking_pool().post([ctx, later, path = std::move(path)]() mutable {
    if (is_launchable_content_type(file_content_type(path))) return later.reject("不能打开程序、脚本或启动器文件");
    answer_from_opener(ctx, later, &shell::Opener::open_path, std::move(path));
  });
}

void reveal_path(const CommandContext& ctx, Later later, std::string path) {
  answer_from_opener(ctx, later, &shell::Opener::reveal_path, std::move(path));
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
  ctx.app->request_exit(0);
  return reply_null();
}

}  // namespace commands
