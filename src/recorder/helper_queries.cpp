/*
 * Runs the helper with one subcommand per question and converts its JSON answer, with an empty
 * value standing in for a failed run.
 */
#include "recorder/helper_queries.h"

#include <unistd.h>

#include "recorder/run_helper.h"
#include "recorder/window_info_json.h"

namespace recorder {

std::vector<WindowInfo> list_windows_task() {
  const HelperResult answer = run_helper({"windows", std::to_string(::getpid())});
  if (!answer.ok()) return {};
  return window_list_from_value(*answer.value).value_or(std::vector<WindowInfo>{});
}

std::vector<MicInfo> list_mics_task() {
  const HelperResult answer = run_helper({"mics"});
  if (!answer.ok()) return {};
  return mic_list_from_value(*answer.value).value_or(std::vector<MicInfo>{});
}

Permissions query_permissions() {
  const HelperResult answer = run_helper({"permissions"});
  if (!answer.ok()) return Permissions{false, ""};
  return permissions_from_value(*answer.value);
}

Permissions get_permissions_task() { return query_permissions(); }

// Two helper runs in a fixed order: the request, then a fresh query. A failed request therefore
// still ends with whatever the second run reports.
Permissions request_permission_task(const std::string& kind) {
  (void)run_helper({kind == "microphone" ? "request-mic" : "request-screen"});
  return query_permissions();
}

}  // namespace recorder
