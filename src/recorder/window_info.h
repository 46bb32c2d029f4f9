#pragma once
// One capturable window as the capture helper reports it. A plain value.
#include <cstdint>
#include <string>

namespace recorder {

// Fields in the order of the JSON form (keys = field names).
struct WindowInfo {
  std::uint32_t id = 0;  // the window number
  double x = 0;          // bounds in global points, top-left origin
  double y = 0;
  double width = 0;
  double height = 0;
  std::string title;
  std::string app;  // the owning application's name

  bool operator==(const WindowInfo&) const = default;
};

}  // namespace recorder
