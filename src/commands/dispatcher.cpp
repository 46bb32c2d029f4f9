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

// The resolver of an asynchronous call on its way to a pool. A job that is
// dropped before it ran (a pool refused it, or the pool ends) rejects the
// call rather than leaving it open; once the body runs, answering is the
// body's business (a body that answers later keeps its own copy).
class QueuedCall {
 public:
  explicit QueuedCall(shell::IpcResolver resolver) : resolver_(std::move(resolver)) {}
  QueuedCall(const QueuedCall&) = delete;
  QueuedCall& operator=(const QueuedCall&) = delete;
  ~QueuedCall() {
    if (!ran_) resolver_.reject("task was cancelled");
  }
  const shell::IpcResolver& start() {
    ran_ = true;
    return resolver_;
  }

 private:
  shell::IpcResolver resolver_;
  bool ran_ = false;
};

// Runs a bound body; an exception escaping it before it answered becomes a
// rejection with its text.
void run_and_answer(const BoundCommand& bound, const shell::IpcResolver& resolver) {
  try {
    bound(resolver);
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

// Posts the whole call (arguments and body) to the pool its row names, so a
// slow body on one pool never delays the arguments of a call for the other.
void spawn(const Command& command, CommandContext ctx, shell::IpcCall&& call, shell::IpcResolver resolver) {
  auto queued = std::make_shared<QueuedCall>(std::move(resolver));
  auto shared_call = std::make_shared<shell::IpcCall>(std::move(call));
  base::TaskPool& pool = command.runs == RunMode::blocking_pool ? base::blocking_pool() : base::task_pool();
  try {
    pool.post([command, ctx = std::move(ctx), shared_call, queued] {
      const shell::IpcResolver resolver = queued->start();
      if (BoundCommand bound = bind_or_reject(command, ctx, std::move(*shared_call), resolver))
        run_and_answer(bound, resolver);
    });
  } catch (const std::exception& e) {
    // The job is either queued (and will answer) or already dropped (and
    // `queued` has rejected the call).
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
