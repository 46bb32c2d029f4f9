#pragma once
// The desktop's monitors and the mouse pointer, in physical pixels: the
// toolkit's logical geometry multiplied by each monitor's scale factor.
//
// Main thread only: an implementation may ask the toolkit directly. (The
// headless desktop's stand-in also answers from other threads.)
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/window_options.h"

namespace shell {

struct Monitor {
  std::optional<std::string> name;  // the output's name ("DUMMY0"), when the desktop gives one
  std::int32_t x = 0;               // physical position in pixels, global, top-left origin
  std::int32_t y = 0;
  std::uint32_t width = 0;          // physical size in pixels
  std::uint32_t height = 0;
  double scale = 1;                 // pixels per logical point

  bool operator==(const Monitor&) const = default;
};

class Monitors {
 public:
  virtual ~Monitors() = default;
  // Every monitor, in the desktop's order; nothing when there is no display
  // to ask.
  virtual std::optional<std::vector<Monitor>> list() = 0;
  // The primary monitor; nothing when the desktop names none.
  virtual std::optional<Monitor> primary() = 0;
  // The mouse pointer in global physical pixels; nothing when it is not known.
  virtual std::optional<Point> pointer() = 0;
};

}  // namespace shell
