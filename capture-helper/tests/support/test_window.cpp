// A small X client for the window-list tests: one top-level window with the
// properties the options ask for. Prints "ready <window id>" once the window
// is mapped (or created, with --unmapped), then stays until killed.
//
//   test_window [--title UTF8] [--wm-name LATIN1] [--hex-title HEX] [--class INSTANCE,CLASS]
//               [--size W H] [--pos X Y] [--type NAME] [--opacity F] [--no-pid]
//               [--override-redirect] [--unmapped]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Parses the options, creates the window, sets its properties and only then maps it, so a client
// that reacts to the mapping finds them in place. Unknown options are ignored.
int main(int argc, char** argv) {
  std::string title, wm_name, hex_title, wm_class, type;
  int width = 320, height = 200, x = 100, y = 100;
  // Negative means not requested, so an opacity of 0 can still be published.
  double opacity = -1;
  bool set_pid = true, override_redirect = false, mapped = true, has_pos = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Steps i past the value it consumes. A missing value comes back empty, which leaves a text
    // option unset and reads as 0 for a number.
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--title") title = next();
    else if (a == "--wm-name") wm_name = next();
    else if (a == "--hex-title") hex_title = next();
    else if (a == "--class") wm_class = next();
    else if (a == "--size") { width = std::atoi(next().c_str()); height = std::atoi(next().c_str()); }
    else if (a == "--pos") { x = std::atoi(next().c_str()); y = std::atoi(next().c_str()); has_pos = true; }
    else if (a == "--type") type = next();
    else if (a == "--opacity") opacity = std::atof(next().c_str());
    else if (a == "--no-pid") set_pid = false;
    else if (a == "--override-redirect") override_redirect = true;
    else if (a == "--unmapped") mapped = false;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const Window root = DefaultRootWindow(d);
  XSetWindowAttributes attrs{};
  attrs.background_pixel = 0x3366CC;
  attrs.override_redirect = override_redirect;
  // Without this mask the server would not send the MapNotify that the wait below depends on.
  attrs.event_mask = StructureNotifyMask;
  const Window w = XCreateWindow(d, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                 CopyFromParent, InputOutput, CopyFromParent,
                                 CWBackPixel | CWOverrideRedirect | CWEventMask, &attrs);
  XSizeHints hints{};
  // The position is marked as the user's choice only with --pos; otherwise a window manager
  // remains free to place the window.
  hints.flags = USSize | (has_pos ? USPosition : 0);
  hints.x = x;
  hints.y = y;
  hints.width = width;
  hints.height = height;
  XSetWMNormalHints(d, w, &hints);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  if (!title.empty())
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  // Takes raw bytes, so a title need not be valid UTF-8: "41ff" becomes the bytes 0x41 0xFF. It
  // replaces the --title text when both are given, and an odd last digit is dropped.
  if (!hex_title.empty()) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex_title.size(); i += 2)
      bytes += static_cast<char>(std::strtol(hex_title.substr(i, 2).c_str(), nullptr, 16));
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  if (!wm_name.empty())
    XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(wm_name.data()), static_cast<int>(wm_name.size()));
  if (!wm_class.empty()) {
    std::string value = wm_class;
    const auto comma = value.find(',');
    // WM_CLASS holds two null-terminated strings in a row, so "a,B" is stored as four bytes: a,
    // null, B, null.
    if (comma != std::string::npos) value[comma] = '\0';
    value += '\0';
    XChangeProperty(d, w, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
  }
  if (set_pid) {
    // Xlib reads format 32 data as an array of long even where long has 64 bits, so a 32-bit
    // variable would be too short here and for the two properties below.
    long pid = getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  }
  if (!type.empty()) {
    long atom = static_cast<long>(XInternAtom(d, ("_NET_WM_WINDOW_TYPE_" + type).c_str(), False));
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&atom), 1);
  }
  if (opacity >= 0) {
    // Maps 0 to 1 onto the full 32-bit range; 0.5 gives 2147483647 after truncation.
    long value = static_cast<long>(opacity * 4294967295.0);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
  }
  if (mapped) {
    XMapWindow(d, w);
    // Mapping is asynchronous and may pass through a window manager, so wait until the server
    // confirms it for this window.
    for (XEvent e;;) {
      XNextEvent(d, &e);
      if (e.type == MapNotify && e.xmap.window == w) break;
    }
  }
  // Waits until the server has handled every request, so the printed id is valid for other clients
  // even when unmapped.
  XSync(d, False);
  std::printf("ready %lu\n", static_cast<unsigned long>(w));
  // Stdout into a pipe is block buffered; without the flush a waiting reader would not see the
  // line.
  std::fflush(stdout);
  // Keeps the connection open, since the server destroys the window when it closes.
  for (XEvent e;;) XNextEvent(d, &e);
}
