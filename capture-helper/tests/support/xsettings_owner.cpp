// A stand-in settings manager for the scale tests: owns _XSETTINGS_S0 and
// publishes integer settings (and a string and a colour before them, which a
// reader must step over) in the given byte order. Prints "ready" once it
// owns the selection, then stays until killed.
//
//   xsettings_owner [--msb] NAME=VALUE...
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Blob {
  bool msb = false;
  std::string bytes;
  void u8(std::uint32_t v) { bytes.push_back(static_cast<char>(v & 0xff)); }
  void number(std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i) {
      const int shift = msb ? 8 * (size - 1 - i) : 8 * i;
      u8(v >> shift);
    }
  }
  void pad() {
    while (bytes.size() % 4) u8(0);
  }
  void header(int type, const std::string& name) {
    u8(static_cast<std::uint32_t>(type));
    u8(0);
    number(static_cast<std::uint32_t>(name.size()), 2);
    bytes += name;
    pad();
    number(0, 4);  // last change
  }
};

}  // namespace

int main(int argc, char** argv) {
  Blob blob;
  std::vector<std::pair<std::string, int>> ints;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--msb") {
      blob.msb = true;
      continue;
    }
    const auto eq = a.find('=');
    if (eq == std::string::npos) return 2;
    ints.emplace_back(a.substr(0, eq), std::atoi(a.c_str() + eq + 1));
  }
  blob.u8(blob.msb ? 1 : 0);
  blob.u8(0), blob.u8(0), blob.u8(0);
  blob.number(1, 4);  // serial
  blob.number(static_cast<std::uint32_t>(ints.size() + 2), 4);
  blob.header(1, "Net/ThemeName");
  const std::string theme = "Adwaita";
  blob.number(static_cast<std::uint32_t>(theme.size()), 4);
  blob.bytes += theme;
  blob.pad();
  blob.header(2, "Gtk/Colour");
  for (int c = 0; c < 4; ++c) blob.number(0x1234, 2);
  for (const auto& [name, value] : ints) {
    blob.header(0, name);
    blob.number(static_cast<std::uint32_t>(value), 4);
  }

  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom settings = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  XChangeProperty(d, w, settings, settings, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(blob.bytes.data()), static_cast<int>(blob.bytes.size()));
  XSetSelectionOwner(d, XInternAtom(d, "_XSETTINGS_S0", False), w, CurrentTime);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
