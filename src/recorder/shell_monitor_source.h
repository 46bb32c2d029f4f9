#pragma once
// The display list's MonitorSource over the desktop shell's monitors: the
// same values, handed on as the shell reports them. Start-up installs one over
// its desktop's monitors.
//
// Main thread only, as MonitorSource says. The shell's Monitors must outlive
// every query; start-up removes the source before the desktop goes.
#include "recorder/monitor_source.h"
#include "shell/monitors.h"

namespace recorder {

class ShellMonitorSource final : public MonitorSource {
 public:
  explicit ShellMonitorSource(shell::Monitors& monitors) : monitors_(monitors) {}

  std::optional<std::vector<ShellMonitor>> monitors() override;
  std::optional<ShellMonitor> primary_monitor() override;
  std::optional<PointerPosition> pointer_position() override;

 private:
  shell::Monitors& monitors_;
};

}  // namespace recorder
