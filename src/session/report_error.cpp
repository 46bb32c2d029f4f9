/*
 * Spreads a failure over the log, an event to the pages and, for a missing permission, the main
 * window.
 */
#include "session/report_error.h"

#include <nlohmann/json.hpp>

#include <string>

#include "base/json_util.h"
#include "base/log.h"
#include "ui/main_window.h"
#include "ui/window_events.h"

namespace session {

bool emit_code_message(const state::App& app, std::string_view event, std::string_view code,
                       std::string_view message) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  // Invalid UTF-8 is replaced before it enters the JSON, since nlohmann's dump throws on it by
  // default.
  payload["code"] = base::replace_invalid_utf8(code);
  payload["message"] = base::replace_invalid_utf8(message);
  return ui::emit_to_windows(app, event, base::dump_json(payload)).ok();
}

void report_error(const state::App& app, std::string_view code, std::string_view message) {
  base::log::error("qelvar_lib::session", "录制错误 [{}] {}", code, message);
  (void)emit_code_message(app, "rec://error", code, message);
  // Independent of the event's result, so the window is asked for even when the pages could not be
  // told.
  if (code == "permission_denied") ui::show_main_window(app, std::string("permissions"));
}

}  // namespace session
