#pragma once
// Reading window properties. Calls only; errors (a window
// that is gone) show in the caller's ErrorTrap and give empty results here.
// Use on the thread that owns the Display.
#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace x11 {

// A property as stored on the server.
struct Property {
  Atom type = None;
  int format = 0;  // 8, 16 or 32
  std::string bytes;            // format 8
  std::vector<long> items;      // format 16 and 32 (Xlib hands format 32 out as C long)
};

// The whole property, or empty when the window has none (or is gone).
std::optional<Property> get_property(Display* display, Window window, Atom name);

// Format-32 values of a property of the given type (XA_CARDINAL, XA_WINDOW,
// XA_ATOM); empty when absent or of another type.
std::vector<long> get_longs(Display* display, Window window, Atom name, Atom type);

}  // namespace x11
