#include "x11/x_properties.h"

#include <X11/Xatom.h>

namespace x11 {

std::optional<Property> get_property(Display* display, Window window, Atom name) {
  Property p;
  long offset = 0;  // in 32-bit units
  for (;;) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Read in chunks of 1 MiB until nothing remains.
    if (XGetWindowProperty(display, window, name, offset, 256 * 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success) {
      return std::nullopt;
    }
    if (type == None) {
      if (data) XFree(data);
      return std::nullopt;
    }
    p.type = type;
    p.format = format;
    if (format == 8) {
      p.bytes.append(reinterpret_cast<const char*>(data), count);
      offset += static_cast<long>(count / 4);
    } else if (format == 16) {
      const short* v = reinterpret_cast<const short*>(data);
      for (unsigned long i = 0; i < count; ++i) p.items.push_back(v[i]);
      offset += static_cast<long>(count / 2);
    } else if (format == 32) {
      const long* v = reinterpret_cast<const long*>(data);
      p.items.insert(p.items.end(), v, v + count);
      offset += static_cast<long>(count);
    }
    if (data) XFree(data);
    // Format 8 and 16 chunks need not end on a 32-bit boundary; they always
    // do while more follows, because the server cuts at the requested length.
    if (after == 0 || count == 0) break;
  }
  return p;
}

std::vector<long> get_longs(Display* display, Window window, Atom name, Atom type) {
  auto p = get_property(display, window, name);
  if (!p || p->format != 32 || p->type != type) return {};
  return std::move(p->items);
}

}  // namespace x11
