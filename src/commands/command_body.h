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
//
// A body whose work ends somewhere else (the desktop's callback, a child
// process, a worker of its own) answers later instead, without holding a
// thread while it waits. It takes a `Later` right after its context and
// returns nothing:
//
//   void body(const CommandContext&, Later later, args...)
//
// It hands `later` (copyable) to whatever finishes the work, and that answers
// through it once, from any thread. An exception escaping the body before it
// answered rejects the call with its text; when every copy of `later` is gone
// unanswered, the call is rejected ("Command finished without an answer"), so
// a page's promise never hangs. Any run mode may use this form; on the main
// thread it is the way to start desktop work and answer when it is done.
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

// The answer of a call, given later (see above). Thread-safe; copies share the
// call and the first answer wins.
class Later {
 public:
  explicit Later(shell::IpcResolver resolver) : resolver_(std::move(resolver)) {}
  void answer(shell::IpcAnswer answer) const { resolver_.answer(std::move(answer)); }
  void resolve_null() const { resolver_.resolve_null(); }
  void reject(std::string message) const { resolver_.reject(std::move(message)); }
  bool answered() const { return resolver_.answered(); }

 private:
  shell::IpcResolver resolver_;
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
