#pragma once
// The IPC contract between the desktop shell and the core.
//
// A page calls a command by POSTing to app://localhost/__ipc__/<command>. The
// shell turns that request into an IpcCall and hands it, on the main thread, to
// the one IpcHandler the core registered. The core answers through the
// IpcResolver exactly once, from any thread; the shell finishes the web request
// on the main thread.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace shell {

// The largest request body a page may send: 64 MiB, twice the largest real
// one (a 3840×2160 screenshot as an uncompressed-worst-case PNG for
// `shot_finish`, about 33 MB). A longer body is refused with status 413
// without being read to its end.
inline constexpr std::size_t max_ipc_body_bytes = 64u * 1024 * 1024;

struct IpcCall {
  std::string command;       // the name after /__ipc__/, percent-decoded
  std::string window_label;  // label of the calling window
  bool raw_body = false;     // true: `body` is raw bytes (not JSON) and `headers` carry x-* values
  std::string body;          // JSON text, or raw bytes when raw_body
  std::map<std::string, std::string> headers;  // request headers, names in lower case
};

struct IpcAnswer {
  enum class Kind { json, bytes, rejection };
  Kind kind = Kind::json;
  // json: compact JSON text of the result ("null" when the command has none);
  // bytes: the raw reply; rejection: the message as plain UTF-8 text (the shell
  // sends it to the page as a JSON string).
  std::string body;

  static IpcAnswer json_text(std::string text) { return {Kind::json, std::move(text)}; }
  static IpcAnswer null() { return {Kind::json, "null"}; }
  static IpcAnswer raw(std::string bytes) { return {Kind::bytes, std::move(bytes)}; }
  static IpcAnswer reject(std::string message) { return {Kind::rejection, std::move(message)}; }
};

// Answers one call exactly once. Copies share the call: the first answer wins
// and later ones are dropped; when the last copy goes away unanswered, the
// call is rejected. Safe to use from any thread.
class IpcResolver {
 public:
  using Sink = std::function<void(IpcAnswer)>;
  IpcResolver() = default;
  explicit IpcResolver(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void answer(IpcAnswer a) const {
    if (!state_) return;
    Sink sink;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->sink) return;
      sink = std::move(state_->sink);
      state_->sink = nullptr;
    }
    sink(std::move(a));
  }
  void resolve_json(std::string text) const { answer(IpcAnswer::json_text(std::move(text))); }
  void resolve_null() const { answer(IpcAnswer::null()); }
  void resolve_bytes(std::string bytes) const { answer(IpcAnswer::raw(std::move(bytes))); }
  void reject(std::string message) const { answer(IpcAnswer::reject(std::move(message))); }
  bool answered() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->sink;
  }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    // A call whose every resolver is gone without an answer is rejected, so
    // that the page's promise never hangs.
    ~State() {
      if (sink) sink(IpcAnswer::reject("Command finished without an answer"));
    }
    std::mutex mutex;
    Sink sink;
  };
  std::shared_ptr<State> state_;
};

// Returns false when the command name is unknown; the shell then rejects the
// call with "Command {} not found" itself.
using IpcHandler = std::function<bool(IpcCall&& call, IpcResolver resolver)>;

}  // namespace shell
