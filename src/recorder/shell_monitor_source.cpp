/*
 * Answers the recorder's monitor queries from the desktop shell. Each call asks the shell again
 * and keeps nothing, so a changed layout shows in the next query.
 */
#include "recorder/shell_monitor_source.h"

namespace recorder {
namespace {

// Filled by position: the order must match ShellMonitor's fields.
ShellMonitor from_shell(const shell::Monitor& m) { return {m.name, m.x, m.y, m.width, m.height, m.scale}; }

}  // namespace

std::optional<std::vector<ShellMonitor>> ShellMonitorSource::monitors() {
  auto list = monitors_.list();
  // No answer stays distinct from an answer with zero monitors.
  if (!list) return std::nullopt;
  std::vector<ShellMonitor> out;
  out.reserve(list->size());
  for (const shell::Monitor& m : *list) out.push_back(from_shell(m));
  return out;
}

std::optional<ShellMonitor> ShellMonitorSource::primary_monitor() {
  auto primary = monitors_.primary();
  if (!primary) return std::nullopt;
  return from_shell(*primary);
}

std::optional<PointerPosition> ShellMonitorSource::pointer_position() {
  auto pointer = monitors_.pointer();
  if (!pointer) return std::nullopt;
  return PointerPosition{pointer->x, pointer->y};
}

}  // namespace recorder
