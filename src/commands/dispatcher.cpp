// The IPC command dispatcher: finds the command by its exact name, takes its
// arguments, runs its body where its row says and answers the call once.
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "commands/dispatcher.h"

#include "commands/command_table.h"
#include "commands/invoke.h"
#include "state/app.h"
#include "base/log.h"
#include "base/task_pool.h"

namespace commands {

namespace {

constexpr std::string_view log_target = "qelvar_lib::commands";

// Holds the resolver of an asynchronous call while its task is on its way. If
// the task is dropped before it answered (a pool refused it, or it ended
// without an answer), the call is rejected rather than left hanging. Shared by
// the task and the blocking job it hands the body to.
class PendingCall {
 public:
  explicit PendingCall(shell::IpcResolver resolver) : resolver_(std::move(resolver)) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() {
    if (!resolver_.answered()) resolver_.reject("task was cancelled");
  }
  const shell::IpcResolver& resolver() const { return resolver_; }

 private:
  shell::IpcResolver resolver_;
};

// Runs a bound body and answers with its outcome; an escaping exception
// becomes a rejection with its text.
void run_and_answer(const BoundCommand& bound, const shell::IpcResolver& resolver) {
  try {
    resolver.answer(bound());
  } catch (const std::exception& e) {
    resolver.reject(e.what());
  } catch (...) {
    resolver.reject("command panicked");
  }
}

// Takes the arguments; on failure rejects the call and returns nothing.
BoundCommand bind_or_reject(const Command& command, const CommandContext& ctx, shell::IpcCall&& call,
                            const shell::IpcResolver& resolver) {
  try {
    Payload payload(std::move(call));
    return command.bind(ctx, payload);
  } catch (const std::exception& e) {
    resolver.reject(e.what());
  } catch (...) {
    resolver.reject("invalid args");
  }
  return {};
}

void spawn(const Command& command, CommandContext ctx, shell::IpcCall&& call, shell::IpcResolver resolver) {
  auto pending = std::make_shared<PendingCall>(std::move(resolver));
  auto shared_call = std::make_shared<shell::IpcCall>(std::move(call));
  const bool on_blocking_pool = command.runs == RunMode::blocking_pool;
  try {
    base::task_pool().post([command, ctx = std::move(ctx), shared_call, pending, on_blocking_pool] {
      BoundCommand bound = bind_or_reject(command, ctx, std::move(*shared_call), pending->resolver());
      if (!bound) return;
      if (!on_blocking_pool) {
        run_and_answer(bound, pending->resolver());
        return;
      }
      base::blocking_pool().post([bound = std::move(bound), pending] { run_and_answer(bound, pending->resolver()); });
    });
  } catch (const std::exception& e) {
    // The job is either queued (and will answer) or already dropped (and
    // `pending` has rejected the call).
    base::log::error(log_target, "无法启动命令任务 {}: {}", command.name, e.what());
  }
}

}  // namespace

void run_command(const Command& command, std::shared_ptr<state::App> app, shell::IpcCall&& call,
                 shell::IpcResolver resolver) {
  if (!app) {
    base::log::error(log_target, "命令 {} 在应用状态建立之前到达", command.name);
    resolver.reject("application state is not ready");
    return;
  }
  CommandContext ctx{std::move(app), std::string(command.name), std::move(call.window_label)};
  if (command.runs == RunMode::main) {
    if (BoundCommand bound = bind_or_reject(command, ctx, std::move(call), resolver)) run_and_answer(bound, resolver);
  } else {
    spawn(command, std::move(ctx), std::move(call), std::move(resolver));
  }
}

bool invoke_handler(shell::IpcCall&& call, shell::IpcResolver resolver) {
  const Command* command = find_command(call.command);
  if (!command) return false;
  run_command(*command, state::installed_app(), std::move(call), std::move(resolver));
  return true;
}

}  // namespace commands
