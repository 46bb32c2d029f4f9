#pragma once
// One row of the command table: the name, the parameter list, where it runs
// and its body, joined so that the dispatcher can take the arguments and run
// the body without knowing their types.
//
//   command("delete_recording", args(arg::text("id"), arg::boolean("deleteFile")),
//           RunMode::main, library::delete_recording_command)
//
// with the body `shell::IpcAnswer (const CommandContext&, std::string, bool)`,
// or, for a body that answers later, `void (const CommandContext&, Later,
// std::string, bool)` (see command_body.h).
#include <functional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commands/command_args.h"
#include "commands/command_body.h"

namespace commands {

enum class RunMode {
  main,           // on the main thread inside the dispatcher (arguments and body)
  task_pool,      // arguments and body on a task of the task pool
  blocking_pool,  // arguments and body on a job of the blocking pool
};

// A command whose arguments have been taken: running it runs the body, which
// answers through the resolver (at once, or later for a `Later` body).
using BoundCommand = std::function<void(const shell::IpcResolver&)>;

struct Command {
  std::string_view name;
  RunMode runs;
  // Takes the parameters from the payload in their declared order (the first
  // failure throws ArgumentError) and binds them to the body.
  std::function<BoundCommand(const CommandContext&, Payload&)> bind;
};

template <class... Params>
constexpr std::tuple<Params...> args(Params... params) {
  return {params...};
}

template <class... Params, class Body>
Command command(std::string_view name, std::tuple<Params...> params, RunMode runs, Body body) {
  constexpr bool answers_later =
      std::is_invocable_r_v<void, const Body&, const CommandContext&, Later, typename Params::Value...>;
  static_assert(answers_later ||
                    std::is_invocable_r_v<shell::IpcAnswer, const Body&, const CommandContext&, typename Params::Value...>,
                "the body does not take the row's parameters");
  return Command{
      name, runs, [params, body](const CommandContext& ctx, Payload& payload) -> BoundCommand {
        // A braced list evaluates in order: the parameters are taken as declared.
        auto values = std::apply(
            [&](const Params&... param) {
              return std::tuple<typename Params::Value...>{param.take(ctx.command, payload)...};
            },
            params);
        return [ctx, values = std::move(values), body](const shell::IpcResolver& resolver) mutable {
          std::apply(
              [&](auto&... value) {
                if constexpr (answers_later) {
                  body(ctx, Later(resolver), std::move(value)...);
                } else {
                  resolver.answer(body(ctx, std::move(value)...));
                }
              },
              values);
        };
      }};
}

}  // namespace commands
