/*
 * Looks up one integer setting of the running desktop. xsettings_int asks the X server which
 * window owns the screen's settings selection, fetches the property from it and passes the bytes
 * to xsettings_int_in, which needs no display. The parser walks the records from the front through
 * a Reader whose position moves forward only, because the start of a record is known only once the
 * one before it has been read. A failure at either stage gives an empty result.
 */
#include "x11/xsettings.h"

#include <X11/Xatom.h>

#include <string>

#include "x11/x_display.h"

namespace x11 {
namespace {

// Reads the blob's numbers in the byte order its first byte names.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool big_endian = false;
  bool skip(size_t n) {
    // at_ never passes the size, so the subtraction cannot wrap, whereas at_ + n could for a huge
    // n.
    if (data_.size() - at_ < n) return false;
    at_ += n;
    return true;
  }
  // Aligns relative to the start of the blob: at 13 it skips 3, at 16 the outer modulo turns 4
  // into 0.
  bool pad_to_4() { return skip((4 - at_ % 4) % 4); }
  bool u8(std::uint32_t* v) { return read(1, v); }
  bool u16(std::uint32_t* v) { return read(2, v); }
  bool u32(std::uint32_t* v) { return read(4, v); }
  bool bytes(size_t n, std::string_view* out) {
    if (data_.size() - at_ < n) return false;
    *out = data_.substr(at_, n);
    at_ += n;
    return true;
  }

 private:
  bool read(size_t n, std::uint32_t* v) {
    if (data_.size() - at_ < n) return false;
    std::uint32_t value = 0;
    for (size_t i = 0; i < n; ++i) {
      // Takes the most significant byte first: for a little-endian u16 that is at_ + 1, then at_.
      const auto byte = static_cast<std::uint8_t>(data_[at_ + (big_endian ? i : n - 1 - i)]);
      value = (value << 8) | byte;
    }
    at_ += n;
    *v = value;
    return true;
  }
  std::string_view data_;
  size_t at_ = 0;
};

}  // namespace

std::optional<std::int32_t> xsettings_int_in(std::string_view data, std::string_view name) {
  Reader r(data);
  std::uint32_t order = 0, serial = 0, count = 0;
  if (!r.u8(&order) || order > 1) return std::nullopt;
  // Has to be set before the first multi-byte read; the single order byte reads alike either way.
  r.big_endian = order == 1;  // MSBFirst
  if (!r.skip(3) || !r.u32(&serial) || !r.u32(&count)) return std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t type = 0, length = 0, changed = 0;
    std::string_view setting;
    if (!r.u8(&type) || !r.skip(1) || !r.u16(&length) || !r.bytes(length, &setting) || !r.pad_to_4() ||
        !r.u32(&changed))
      return std::nullopt;
    switch (type) {
      case 0: {  // integer
        std::uint32_t value = 0;
        if (!r.u32(&value)) return std::nullopt;
        if (setting == name) return static_cast<std::int32_t>(value);
        break;
      }
      case 1: {  // string
        std::uint32_t size = 0;
        if (!r.u32(&size) || !r.skip(size) || !r.pad_to_4()) return std::nullopt;
        break;
      }
      case 2:  // colour: four 16-bit channels
        if (!r.skip(8)) return std::nullopt;
        break;
      default:
        // The length of an unknown type is unknown, so the next record cannot be found.
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::int32_t> xsettings_int(Display* display, std::string_view name) {
  if (connection_lost(display)) return std::nullopt;
  const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
  ErrorTrap trap(display);
  const Window owner = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False));
  if (owner == None) return std::nullopt;
  const Atom property = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // The owner may vanish meanwhile: the reply then carries the error.
  const int status = XGetWindowProperty(display, owner, property, 0, 1 << 20, False, property, &type, &format,
                                        &items, &after, &data);
  std::optional<std::int32_t> value;
  // With format 8 the item count is a byte count.
  if (status == Success && !trap.failed() && data && format == 8)
    value = xsettings_int_in(std::string_view(reinterpret_cast<const char*>(data), items), name);
  if (data) XFree(data);
  return value;
}

}  // namespace x11
