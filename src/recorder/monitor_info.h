#pragma once
// One display as the whole program knows it: the shell's monitor (name,
// physical position and size, scale) joined with the capture helper's display
// id. A plain value; copies share nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace recorder {

// Fields in the order of the JSON form (keys in the comments).
struct MonitorInfo {
  std::string id;                // id: "{name}@{physX},{physY}"
  std::size_t index = 0;         // index: position in the shell's monitor list
  std::string name;              // name: the shell's name, else "显示器 {index + 1}"
  double x = 0;                  // x: logical origin (physX / scale), global points
  double y = 0;                  // y
  double width = 0;              // width: logical size (physWidth / scale)
  double height = 0;             // height
  double scale = 1;              // scale: pixels per point
  std::int32_t phys_x = 0;       // physX: physical origin in pixels
  std::int32_t phys_y = 0;       // physY
  std::uint32_t phys_width = 0;  // physWidth: physical size in pixels
  std::uint32_t phys_height = 0; // physHeight
  bool primary = false;          // primary
  std::optional<std::uint32_t> display_id;  // displayId: the helper's display id, absent when unmatched

  bool operator==(const MonitorInfo&) const = default;
};

}  // namespace recorder
