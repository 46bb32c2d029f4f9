#pragma once
// What a command body sees and how it answers.
//
// A body is a function `shell::IpcAnswer body(const CommandContext&, args...)`
// whose further parameters are the decoded arguments, in the order its row in
// the command table lists them. It answers by returning an IpcAnswer (the
// reply helpers below, or IpcAnswer::reject with its failure message); an
// exception escaping a body rejects the call with the exception's text.
// Synchronous bodies run on the main thread, asynchronous ones on a pool
// thread; the context is the body's own copy.
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "state/app.h"
#include "base/json_util.h"
#include "shell/ipc.h"

namespace commands {

struct CommandContext {
  std::shared_ptr<state::App> app;  // the application handle
  std::string command;            // the command's name
  std::string window_label;       // label of the calling window
};

// A result value as compact JSON (numbers in their shortest forms, broken
// UTF-8 replaced).
inline shell::IpcAnswer reply_value(const nlohmann::ordered_json& value) {
  return shell::IpcAnswer::json_text(base::dump_json(value));
}
inline shell::IpcAnswer reply_value(const nlohmann::json& value) {
  return shell::IpcAnswer::json_text(base::dump_json(value));
}
// `null`, for a command without a result value.
inline shell::IpcAnswer reply_null() { return shell::IpcAnswer::null(); }

// The body of a command whose work belongs to a later module: its arguments
// are taken as for any command, then the call is refused.
struct NotImplemented {
  template <class... Args>
  shell::IpcAnswer operator()(const CommandContext&, Args&&...) const {
    return shell::IpcAnswer::reject("功能尚未实现");
  }
};
inline constexpr NotImplemented not_implemented{};

}  // namespace commands
