/*
 * Builds monitor listings from RandR 1.5, or one monitor covering the root window when that
 * version is absent or reports none. list_monitors reads the desktop scale once and stamps it on
 * each entry, names entries through their first output or their atom, and lets mark_main settle
 * the main one. X errors are collected by a trap, and an error turns the result into an empty
 * list.
 */
#include "x11/monitors.h"

#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <memory>

#include "util/utf8.h"
#include "x11/x_display.h"
#include "x11/xsettings.h"

namespace x11 {
namespace {

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};

std::string atom_name(Display* display, Atom atom) {
  // XGetAtomName raises a BadAtom error for None, which would spoil the caller's whole listing.
  if (atom == None) return {};
  std::unique_ptr<char, XFreeDeleter> name(XGetAtomName(display, atom));
  return name ? util::sanitize_utf8(name.get()) : std::string();
}

std::string output_name(Display* display, XRRScreenResources* resources, RROutput output) {
  if (!resources) return {};
  std::unique_ptr<XRROutputInfo, decltype(&XRRFreeOutputInfo)> info(
      XRRGetOutputInfo(display, resources, output), &XRRFreeOutputInfo);
  if (!info || !info->name) return {};
  return util::sanitize_utf8(std::string_view(info->name, static_cast<std::size_t>(info->nameLen)));
}

bool has_randr_15(Display* display) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base)) return false;
  if (!XRRQueryVersion(display, &major, &minor)) return false;
  return major > 1 || (major == 1 && minor >= 5);
}

// The whole root window as one monitor, for a server without RandR 1.5
// monitors.
Monitor whole_screen(Display* display, double scale) {
  Monitor m;
  // False makes the server create the atom when it is missing, so the id is an atom here as it is
  // for RandR monitors.
  m.id = static_cast<std::uint32_t>(XInternAtom(display, "screen", False));
  m.name = "screen";
  m.primary = true;
  m.width = DisplayWidth(display, DefaultScreen(display));
  m.height = DisplayHeight(display, DefaultScreen(display));
  m.scale = scale;
  return m;
}

// Exactly one monitor is the main one: RandR's primary; without one the
// monitor at the root window's origin, else the first.
void mark_main(std::vector<Monitor>& monitors) {
  if (monitors.empty()) return;
  for (const auto& m : monitors)
    if (m.primary) return;
  for (auto& m : monitors) {
    // Tests whether the rectangle contains pixel (0, 0), with right and bottom edges exclusive:
    // 1920×1080 at (0, 0) matches, a neighbour at x = 1920 does not.
    if (m.x <= 0 && m.y <= 0 && m.x + m.width > 0 && m.y + m.height > 0) {
      m.primary = true;
      return;
    }
  }
  monitors.front().primary = true;
}

}  // namespace

double desktop_scale(Display* display) {
  // As GDK: GDK_SCALE when set (read with atol(), 0 meaning 1) wins;
  // otherwise the settings manager's Gdk/WindowScalingFactor.
  if (const char* value = std::getenv("GDK_SCALE")) {
    const long scale = std::atol(value);
    // A set variable ends the search even when unusable: "2" gives 2.0, while "0", "-1" or "abc"
    // give 1.0 without asking the settings manager.
    return scale > 0 ? static_cast<double>(scale) : 1.0;
  }
  const auto factor = display ? xsettings_int(display, "Gdk/WindowScalingFactor") : std::nullopt;
  return factor && *factor > 0 ? static_cast<double>(*factor) : 1.0;
}

std::vector<Monitor> list_monitors(Display* display) {
  std::vector<Monitor> monitors;
  if (!display || connection_lost(display)) return monitors;
  ErrorTrap trap(display);
  const double scale = desktop_scale(display);
  if (!has_randr_15(display)) {
    Monitor m = whole_screen(display, scale);
    if (!trap.sync_failed()) monitors.push_back(std::move(m));
    return monitors;
  }
  Window root = DefaultRootWindow(display);
  int count = 0;
  std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> infos(
      XRRGetMonitors(display, root, True, &count), &XRRFreeMonitors);
  if (!infos || trap.failed()) return monitors;
  std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> resources(
      nullptr, &XRRFreeScreenResources);
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& info = infos.get()[i];
    if (info.width <= 0 || info.height <= 0) continue;
    Monitor m;
    m.id = static_cast<std::uint32_t>(info.name);
    if (info.noutput > 0) {
      // Fetched at the first monitor that has an output, then reused. If it fails, output_name
      // returns an empty string and the atom's name is used below.
      if (!resources) resources.reset(XRRGetScreenResourcesCurrent(display, root));
      m.name = output_name(display, resources.get(), info.outputs[0]);
    }
    if (m.name.empty()) m.name = atom_name(display, info.name);
    m.primary = info.primary != 0;
    m.x = info.x;
    m.y = info.y;
    m.width = info.width;
    m.height = info.height;
    m.scale = scale;
    monitors.push_back(std::move(m));
  }
  // Errors from the name lookups surface here, and a partly read listing is dropped whole.
  if (trap.sync_failed()) return {};
  mark_main(monitors);
  if (count == 0) {
    // A server that lists no monitor still has a screen.
    Monitor m = whole_screen(display, scale);
    if (!trap.sync_failed()) monitors.push_back(std::move(m));
  }
  return monitors;
}

std::optional<Monitor> find_monitor(Display* display, std::uint32_t id) {
  // Takes a new listing per call, so an id whose monitor has gone gives nullopt.
  for (auto& m : list_monitors(display))
    if (m.id == id) return m;
  return std::nullopt;
}

}  // namespace x11
