/*
 * Carries a page's POST from caller checks through body reading to an answer. handle() vets the
 * request and moves it into a PendingCall, whose ownership passes between read_body and
 * on_body_read until the stream ends. route() then picks the automation commands, the application
 * handler or the page commands. Their answers go through resolver_for, which holds its own
 * reference to the request, so the PendingCall may be gone by then. Refusals are sent directly,
 * without a resolver.
 */
#include "shell/linux/ipc_bridge.h"

#include <nlohmann/json.hpp>

#include <memory>

#include "config/window_permissions.h"
#include "base/log.h"
#include "base/utf8.h"
#include "shell/ipc_route.h"
#include "shell/linux/automation.h"
#include "shell/linux/gobject_ptr.h"
#include "shell/linux/scheme_response.h"
#include "shell/main_thread.h"

namespace shell::gtk {
namespace {

// One read asks for at most 1 MiB (1 << 20 = 1,048,576 bytes), so a larger body takes several
// rounds.
constexpr gsize kReadChunk = 1 << 20;

void finish_answer(WebKitURISchemeRequest* request, const IpcAnswer& answer) {
  switch (answer.kind) {
    case IpcAnswer::Kind::json:
      finish_text(request, 200, {{"Content-Type", "application/json"}}, answer.body);
      break;
    case IpcAnswer::Kind::bytes:
      finish_text(request, 200, {{"Content-Type", "application/octet-stream"}}, answer.body);
      break;
    case IpcAnswer::Kind::rejection:
      finish_text(request, 400, {{"Content-Type", "application/json"}}, rejection_body(answer.body));
      break;
  }
}

void refuse(WebKitURISchemeRequest* request, guint status, const std::string& message) {
  finish_text(request, status, {{"Content-Type", "application/json"}}, rejection_body(message));
}

}  // namespace

// Owned by a unique_ptr while code here runs, and by the callback's raw data pointer while a read
// is outstanding.
struct IpcBridge::PendingCall {
  IpcBridge* bridge = nullptr;
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GInputStream> body;
  IpcCall call;
};

// Replaces the handler for later calls. A call that route() has already dispatched keeps the copy
// it took under this lock.
void IpcBridge::set_handler(IpcHandler handler) {
  std::lock_guard lock(handler_mutex_);
  handler_ = std::move(handler);
}

IpcResolver IpcBridge::resolver_for(WebKitURISchemeRequest* request) {
  // The reference is dropped on the main thread, after the answer: the
  // resolver may be answered (or dropped) on any thread.
  g_object_ref(request);
  // The answer pays back the reference taken above, so this callback must run once per resolver.
  return IpcResolver([request](IpcAnswer answer) {
    auto finish = [request, answer = std::move(answer)] {
      finish_answer(request, answer);
      g_object_unref(request);
    };
    if (is_main_thread())
      finish();
    else
      run_on_main(std::move(finish));
  });
}

void IpcBridge::handle(WebKitURISchemeRequest* request, std::string command) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  WebWindow* window = windows_.find_by_view(view);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!window || !page || !is_own_page_url(page)) {
    refuse(request, 403, "IPC is open only to the application's own pages");
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") {
    refuse(request, 405, "IPC calls are POST requests");
    return;
  }

  auto pending = std::make_unique<PendingCall>();
  pending->bridge = this;
  // The body is read after handle() has returned, so the call needs its own reference.
  pending->request = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  pending->call.command = std::move(command);
  // Copied now, so route() can check permissions by label without going back to the window.
  pending->call.window_label = window->label;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          std::string key(name);
          // Header names are case-insensitive, so "Content-Type" is stored as "content-type", the
          // form looked up below. A repeated name keeps its last value.
          for (auto& c : key) c = static_cast<char>(g_ascii_tolower(c));
          static_cast<IpcCall*>(data)->headers[key] = value;
        },
        &pending->call);
  }
  auto type = pending->call.headers.find("content-type");
  pending->call.raw_body = type != pending->call.headers.end() && is_raw_body_content_type(type->second);
  pending->body = adopt_object(webkit_uri_scheme_request_get_http_body(request));
  // Without a body stream there is nothing to wait for, and route() sees an empty body.
  if (!pending->body) {
    route(*pending);
    return;
  }
  read_body(pending.release());
}

void IpcBridge::read_body(PendingCall* call) {
  g_input_stream_read_bytes_async(call->body.get(), kReadChunk, G_PRIORITY_DEFAULT, nullptr, on_body_read, call);
}

void IpcBridge::on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  // Taking ownership back first means that the early returns free the call. Continuing the read
  // releases it again.
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GErrorPtr error;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error.out());
  if (!chunk) {
    refuse(call->request.get(), 400, std::string("cannot read the request body: ") + error.message());
    return;
  }
  gsize size = 0;
  const char* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  // Subtracting from the limit avoids an overflowing sum, and works because the stored size never
  // exceeds the limit. With a limit of 100 and 90 bytes held, a chunk of 10 fits and one of 11 is
  // refused.
  if (size > max_ipc_body_bytes - call->call.body.size()) {
    g_bytes_unref(chunk);
    refuse(call->request.get(), 413, "请求内容过大");
    return;
  }
  if (size > 0) call->call.body.append(bytes, size);
  g_bytes_unref(chunk);
  // A chunk of zero bytes marks the end of the stream, so a non-empty one leads to another read.
  if (size > 0) {
    read_body(call.release());
    return;
  }
  call->bridge->route(*call);
}

void IpcBridge::route(PendingCall& pending) {
  IpcCall& call = pending.call;
  WebKitURISchemeRequest* request = pending.request.get();
  if (!call.raw_body && call.body.empty()) call.body = "{}";
  // Copies, because call is moved away below while the name and label are still needed for
  // messages.
  const std::string command = call.command;
  const std::string label = call.window_label;

  // Tested before the permission table, so with automation on these commands do not pass through
  // it.
  if (automation_ && is_automation_command(command)) {
    run_automation_command(windows_, std::move(call), resolver_for(request));
    return;
  }
  switch (config::command_access(label, command)) {
    case config::CommandAccess::application: {
      IpcHandler handler;
      {
        // The handler is copied under the lock and run outside it, so a slow handler does not hold
        // up set_handler.
        std::lock_guard lock(handler_mutex_);
        handler = handler_;
      }
      IpcResolver resolver = resolver_for(request);
      // False means the command is unknown and is answered here, so a handler that returns false
      // must not have answered itself.
      if (!handler || !handler(std::move(call), resolver)) resolver.reject(command_not_found_message(command));
      return;
    }
    case config::CommandAccess::shell: {
      // Parsing with exceptions off gives a discarded value for bad JSON. A raw body is not
      // parsed, and the command gets an empty object.
      auto args = call.raw_body ? nlohmann::json::object() : nlohmann::json::parse(call.body, nullptr, false);
      if (args.is_discarded() || !args.is_object()) {
        refuse(request, 400, "invalid args for command " + command + ": not a JSON object");
        return;
      }
      IpcResolver resolver = resolver_for(request);
      if (!page_commands_.run(label, command, args, resolver)) resolver.reject(command_not_found_message(command));
      return;
    }
    case config::CommandAccess::refused:
      // The command text comes from the page and may not be valid UTF-8, hence the replacement
      // before logging.
      base::log::warn("qelvar_lib::shell", "window {}: refused the command {}", label, base::replace_invalid_utf8(command));
      refuse(request, 403, command_not_allowed_message(command, label));
      return;
    case config::CommandAccess::unknown:
      refuse(request, 400, command_not_found_message(command));
      return;
  }
}

}  // namespace shell::gtk
