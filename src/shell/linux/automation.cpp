/*
 * Connects WebKit's automation sessions to our windows and runs the two test commands.
 * enable_automation must be called on the context first; each session that starts then gets the
 * program's name and version and a handler that picks the view to drive. Both signal handlers
 * share one AutomationContext. The commands work apart from that: they take the call and the
 * windows directly and answer through the resolver before returning.
 */
#include "shell/linux/automation.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include <string>

#include "config/app_config.h"
#include "base/json_util.h"
#include "base/log.h"

namespace shell::gtk {
namespace {

// `windows` is borrowed, so the GtkWindows must outlive the web context whose signals use it.
struct AutomationContext {
  GtkWindows* windows;
  std::string program_name;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* ctx = static_cast<AutomationContext*>(data);
  WebWindow* w = ctx->windows->find("main");
  if (!w) w = ctx->windows->first();
  // With no window open the answer is null, and the session gets no view.
  return w ? w->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* ctx = static_cast<AutomationContext*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, ctx->program_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that do not parse keep their 0, so "1.4" would be reported as 1.4.0.
  std::sscanf(std::string(config::version).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // `data` is only borrowed here; the "automation-started" connection owns it and frees it.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
  base::log::info("qelvar_lib::shell", "automation session started");
}

std::string sha256_hex(const std::string& data) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  // The returned text belongs to the checksum, so it is copied before the checksum is freed.
  std::string hex = g_checksum_get_string(sum);
  g_checksum_free(sum);
  return hex;
}

}  // namespace

void enable_automation(WebKitWebContext* context, GtkWindows& windows, std::string_view program_name) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  auto* ctx = new AutomationContext{&windows, std::string(program_name)};  // lives as long as the context
  // The destroy notifier deletes ctx when the connection goes away, at the latest with the
  // context.
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(on_automation_started), ctx,
      [](gpointer data, GClosure*) { delete static_cast<AutomationContext*>(data); }, GConnectFlags(0));
}

bool is_automation_command(std::string_view command) {
  return command == "automation.echo" || command == "automation.emit";
}

// Everything that is not automation.echo is handled as automation.emit, so callers must test the
// name with is_automation_command first.
void run_automation_command(GtkWindows& windows, IpcCall call, IpcResolver resolver) {
  using nlohmann::json;
  if (call.command == "automation.echo") {
    // Only the header's presence counts, not its value. The body goes back as bytes, without
    // passing through JSON.
    if (call.headers.count("x-echo-body")) return resolver.resolve_bytes(std::move(call.body));
    json headers = json::object();
    for (const auto& [name, value] : call.headers)
      if (name.rfind("x-", 0) == 0) headers[name] = value;
    auto type = call.headers.find("content-type");
    json answer = {{"size", call.body.size()},
                   {"sha256", sha256_hex(call.body)},
                   {"raw", call.raw_body},
                   {"contentType", type == call.headers.end() ? "" : type->second},
                   {"headers", headers}};
    return resolver.resolve_json(base::dump_json(answer));
  }
  // automation.emit
  auto args = json::parse(call.body, nullptr, false);
  // Parsing runs without exceptions: malformed JSON gives a discarded value, which is not an
  // object, and so is rejected here as well.
  if (!args.is_object() || !args.contains("event") || !args["event"].is_string())
    return resolver.reject("automation.emit needs {event, payload, label?}");
  // A missing payload is sent as null.
  std::string payload = base::dump_json(args.value("payload", json(nullptr)));
  std::string event = args["event"].get<std::string>();
  // A label that is not a string counts as none, and the event goes to all windows.
  Outcome sent = args.contains("label") && args["label"].is_string()
                    ? windows.emit_to(args["label"].get<std::string>(), event, payload)
                    : windows.emit(event, payload);
  if (!sent) return resolver.reject(sent.error());
  resolver.resolve_null();
}

}  // namespace shell::gtk
