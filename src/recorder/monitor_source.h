#pragma once
// The desktop's monitors as the display list needs them. ShellMonitorSource
// serves them from the desktop shell (GDK on Linux) and start-up installs it;
// tests install a fixed list.
//
// Every method is called on the main thread only (the display list posts its
// queries there and waits), so an implementation may use the toolkit
// directly. install/installed are safe from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace recorder {

struct ShellMonitor {
  std::optional<std::string> name;  // the desktop's name of the monitor (the output's name), when it has one
  std::int32_t x = 0;               // physical position in pixels, global
  std::int32_t y = 0;
  std::uint32_t width = 0;          // physical size in pixels
  std::uint32_t height = 0;
  double scale = 1;                 // pixels per logical point

  bool operator==(const ShellMonitor&) const = default;
};

struct PointerPosition {
  double x = 0;  // global physical pixels
  double y = 0;
};

class MonitorSource {
 public:
  virtual ~MonitorSource() = default;
  // Every monitor, in the desktop's order; nothing when they cannot be listed.
  virtual std::optional<std::vector<ShellMonitor>> monitors() = 0;
  // The primary monitor; nothing when the desktop does not say.
  virtual std::optional<ShellMonitor> primary_monitor() = 0;
  // The mouse pointer; nothing when it is not known.
  virtual std::optional<PointerPosition> pointer_position() = 0;
};

// The source the display list asks; null (no monitors known) until one is
// installed. Installing null removes it.
void install_monitor_source(std::shared_ptr<MonitorSource> source);
std::shared_ptr<MonitorSource> installed_monitor_source();

}  // namespace recorder
