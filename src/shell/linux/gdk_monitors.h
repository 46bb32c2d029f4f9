#pragma once
// The desktop's monitors as GDK reports them on the default display: the
// output's name (GDK's model string on X11), the geometry scaled to physical
// pixels, the primary monitor, and the seat's pointer. Main thread only.
#include "shell/monitors.h"

namespace shell::gtk {

class GdkMonitors final : public Monitors {
 public:
  std::optional<std::vector<Monitor>> list() override;
  std::optional<Monitor> primary() override;
  std::optional<Point> pointer() override;
};

}  // namespace shell::gtk
