/*
 * Lists the windows a user could capture, front to back, and looks up single ones. list_windows
 * interns the atoms, takes the stacking order from stacked_clients, reads each client with
 * read_window and drops what is_excluded rejects; find_window runs the same read without that
 * filter. Windows may vanish between any two requests, so reads run under error traps and a
 * vanished window costs its own entry, while a lost connection empties the whole answer.
 */
#include "x11/window_list.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>

#include "util/utf8.h"
#include "x11/monitors.h"
#include "x11/x_display.h"
#include "x11/x_properties.h"

namespace x11 {
namespace {

// The atoms the listing reads, interned in one round trip, and whether the
// server can tell a client's process id (XRes 1.2).
struct Atoms {
  Atom net_wm_name, utf8_string, net_wm_pid, net_wm_window_type, net_wm_state, net_wm_state_hidden,
      net_frame_extents, net_wm_window_opacity, net_client_list_stacking, net_supporting_wm_check, wm_state;
  std::array<Atom, 9> unwanted_types;  // not a window a user captures
  std::array<Atom, 5> wanted_types;
  bool has_xres = false;

  explicit Atoms(Display* d) {
    // The order is a contract: names are handed out by position to the fixed members, then the
    // unwanted types, then the wanted ones. A new name needs its member at the same place, and the
    // array sizes must still add up to the count (11 + 9 + 5 = 25).
    static constexpr const char* kNames[] = {
        "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
        "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS", "_NET_WM_WINDOW_OPACITY", "_NET_CLIENT_LIST_STACKING",
        "_NET_SUPPORTING_WM_CHECK", "WM_STATE",
        // unwanted types
        "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_MENU",
        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
        "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND",
        // wanted types
        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY",
        "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_SPLASH"};
    constexpr int kCount = static_cast<int>(std::size(kNames));
    Atom atoms[kCount] = {};
    XInternAtoms(d, const_cast<char**>(kNames), kCount, False, atoms);
    Atom* fixed[] = {&net_wm_name,         &utf8_string,          &net_wm_pid,
                     &net_wm_window_type,  &net_wm_state,         &net_wm_state_hidden,
                     &net_frame_extents,   &net_wm_window_opacity, &net_client_list_stacking,
                     &net_supporting_wm_check, &wm_state};
    int i = 0;
    for (Atom* a : fixed) *a = atoms[i++];
    for (Atom& a : unwanted_types) a = atoms[i++];
    for (Atom& a : wanted_types) a = atoms[i++];

    int event_base = 0, error_base = 0, major = 0, minor = 0;
    has_xres = XResQueryExtension(d, &event_base, &error_base) && XResQueryVersion(d, &major, &minor) &&
               (major > 1 || (major == 1 && minor >= 2));
  }
};

// Owner names that never count as capturable windows.
constexpr std::array<std::string_view, 7> kSystemOwners = {
    "Dock", "Window Server", "WindowManager", "Control Center", "控制中心", "通知中心", "Notification Center"};

// ICCCM says STRING is Latin-1, but many programs store UTF-8 in it.
std::string decode_string(std::string_view bytes) {
  // A lone byte E9 is not valid UTF-8, so it is read as Latin-1 and becomes C3 A9 (é).
  return util::is_valid_utf8(bytes) ? std::string(bytes) : util::latin1_to_utf8(bytes);
}

std::string read_title(Display* d, const Atoms& a, Window w) {
  // The EWMH title wins when it has the right type and format, even if it is empty; otherwise the
  // older WM_NAME is decoded by its declared encoding.
  if (auto p = get_property(d, w, a.net_wm_name); p && p->format == 8 && p->type == a.utf8_string)
    return util::sanitize_utf8(p->bytes);
  XTextProperty text{};
  if (!XGetWMName(d, w, &text) || !text.value) return {};
  std::string title;
  std::string_view raw(reinterpret_cast<const char*>(text.value), text.nitems);
  if (text.encoding == XA_STRING) {
    title = decode_string(raw);
  } else if (text.encoding == a.utf8_string) {
    title = util::sanitize_utf8(raw);
  } else {
    char** list = nullptr;
    int count = 0;
    // A positive result counts characters that could not be converted, so those titles are still
    // accepted; negative ones are failures and the raw bytes are used.
    if (Xutf8TextPropertyToTextList(d, &text, &list, &count) >= Success && list && count > 0) {
      for (int i = 0; i < count; ++i) title += list[i];
      title = util::sanitize_utf8(title);
    } else {
      title = util::sanitize_utf8(raw);
    }
    if (list) XFreeStringList(list);
  }
  XFree(text.value);
  return title;
}

std::string process_name(std::int32_t pid) {
  if (pid <= 0) return {};
  // The kernel cuts this name to 15 characters. When the process is gone the stream fails to open
  // and the name stays empty.
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return util::sanitize_utf8(name);
}

std::string read_app(Display* d, Window w, std::int32_t pid) {
  if (auto p = get_property(d, w, XA_WM_CLASS); p && p->format == 8) {
    // "instance\0class\0"
    std::string_view bytes(p->bytes);
    std::string_view instance = bytes.substr(0, bytes.find('\0'));
    std::string_view cls;
    // Without a NUL the instance takes up all the bytes and the class stays empty. From
    // "xterm\0XTerm\0" the instance is "xterm" and the class "XTerm", which is preferred.
    if (instance.size() < bytes.size()) {
      cls = bytes.substr(instance.size() + 1);
      cls = cls.substr(0, cls.find('\0'));
    }
    if (!cls.empty()) return decode_string(cls);
    if (!instance.empty()) return decode_string(instance);
  }
  return process_name(pid);
}

// Asks the server which process owns the connection that made the window, for clients that set no
// _NET_WM_PID. 0 stands for unknown.
std::int32_t xres_pid(Display* d, const Atoms& a, Window w) {
  if (!a.has_xres) return 0;
  XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  if (XResQueryClientIds(d, 1, &spec, &count, &values) != Success) return 0;
  std::int32_t pid = 0;
  for (long i = 0; i < count; ++i) {
    if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) {
      // XResGetClientPid gives -1 when the value holds no pid; clamping turns that into 0.
      pid = std::max<std::int32_t>(0, static_cast<std::int32_t>(XResGetClientPid(&values[i])));
      break;
    }
  }
  XResClientIdsDestroy(count, values);
  return pid;
}

bool has_atom(const std::vector<long>& list, Atom atom) {
  return std::find(list.begin(), list.end(), static_cast<long>(atom)) != list.end();
}

// Reads one client window; empty when it is gone or is no window at all.
std::optional<WindowInfo> read_window(Display* d, const Atoms& a, Window w) {
  // Covers all requests for this window, so one destroyed midway yields nullopt and not a
  // half-filled record.
  ErrorTrap trap(d);
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, w, &attrs) || trap.failed()) return std::nullopt;
  WindowInfo info;
  info.id = w;
  info.frame = top_level_window(d, w);
  if (!info.frame) return std::nullopt;

  const auto state = get_longs(d, w, a.net_wm_state, XA_ATOM);
  // Some managers keep minimised windows mapped and just set the hidden state, so the map state
  // alone is not enough.
  info.viewable = attrs.map_state == IsViewable && !has_atom(state, a.net_wm_state_hidden);

  // Input-only windows have no pixels, and override-redirect ones are typically menus and tooltips
  // that bypass the manager.
  info.normal = attrs.c_class == InputOutput && !attrs.override_redirect;
  // Clients list types in order of preference, so the first recognised one decides and unknown
  // ones are skipped: an unknown type followed by DOCK is not normal, NORMAL followed by DOCK is.
  // Without a recognised type the value from above stands.
  for (long type : get_longs(d, w, a.net_wm_window_type, XA_ATOM)) {
    const Atom t = static_cast<Atom>(type);
    if (std::find(a.unwanted_types.begin(), a.unwanted_types.end(), t) != a.unwanted_types.end()) {
      info.normal = false;
      break;
    }
    if (std::find(a.wanted_types.begin(), a.wanted_types.end(), t) != a.wanted_types.end()) break;
  }

  auto opacity = get_longs(d, w, a.net_wm_window_opacity, XA_CARDINAL);
  // Some managers put the opacity on their frame and not on the client.
  if (opacity.empty() && info.frame != w) opacity = get_longs(d, info.frame, a.net_wm_window_opacity, XA_CARDINAL);
  // Xlib returns 32-bit items as long, where 0xFFFFFFFF may arrive as -1; the mask restores it,
  // giving exactly 1.0. 0x80000000 gives about 0.5.
  if (!opacity.empty())
    info.opacity = static_cast<double>(static_cast<unsigned long>(opacity[0]) & 0xFFFFFFFFul) / 4294967295.0;

  const auto extents = get_longs(d, w, a.net_frame_extents, XA_CARDINAL);
  // The extents are left, right, top, bottom. A client of 800 × 600 at (100, 80) with 2, 2, 30, 2
  // gives a window at (98, 50) of 804 × 632.
  if (extents.size() >= 4) {
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return std::nullopt;
    info.x = x - static_cast<int>(extents[0]);
    info.y = y - static_cast<int>(extents[2]);
    info.width = attrs.width + static_cast<int>(extents[0] + extents[1]);
    info.height = attrs.height + static_cast<int>(extents[2] + extents[3]);
  } else {
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // Without extents the top-level ancestor is measured. Its parent is the root, so x and y are
    // already root coordinates of the outer corner; the size excludes the border, which is added
    // on both sides.
    if (!XGetGeometry(d, info.frame, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
    info.x = x;
    info.y = y;
    info.width = static_cast<int>(width + 2 * border);
    info.height = static_cast<int>(height + 2 * border);
  }

  const auto pid = get_longs(d, w, a.net_wm_pid, XA_CARDINAL);
  // Must come before read_app, which falls back to the process name of this pid.
  info.pid = pid.empty() ? xres_pid(d, a, w) : static_cast<std::int32_t>(pid[0]);
  info.title = read_title(d, a, w);
  info.app = read_app(d, w, info.pid);
  // Last check before the record is handed out: it catches errors raised by the property reads
  // above.
  if (trap.sync_failed()) return std::nullopt;
  return info;
}

// The window manager's check window, when a live EWMH manager runs.
bool window_manager_runs(Display* d, const Atoms& a) {
  ErrorTrap trap(d);
  const auto check = get_longs(d, DefaultRootWindow(d), a.net_supporting_wm_check, XA_WINDOW);
  if (check.empty()) return false;
  // The root property can outlive the manager that set it. A live manager's check window carries
  // the same property naming itself, so a stale id fails this comparison.
  const auto self = get_longs(d, static_cast<Window>(check[0]), a.net_supporting_wm_check, XA_WINDOW);
  return !trap.sync_failed() && !self.empty() && self[0] == check[0];
}

// Below a top-level window without WM_STATE: the first descendant with it.
Window find_client(Display* d, const Atoms& a, Window w, int depth) {
  if (get_property(d, w, a.wm_state)) return w;
  // Bounds the search to the top-level window and four levels below it, since each level costs
  // round trips.
  if (depth >= 4) return 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  // XQueryTree lists children bottom to top, so counting down tries the topmost first and stops at
  // the first hit.
  for (unsigned int i = count; i-- > 0 && !found;) found = find_client(d, a, children[i], depth + 1);
  if (children) XFree(children);
  return found;
}

// Client windows, front to back.
std::vector<Window> stacked_clients(Display* d, const Atoms& a) {
  std::vector<Window> clients;
  const Window root = DefaultRootWindow(d);
  if (window_manager_runs(d, a)) {
    ErrorTrap trap(d);
    const auto list = get_longs(d, root, a.net_client_list_stacking, XA_WINDOW);
    if (!trap.sync_failed() && !list.empty()) {
      // The property is ordered bottom to top; walking it backwards puts the front window first.
      for (auto it = list.rbegin(); it != list.rend(); ++it) clients.push_back(static_cast<Window>(*it));
      return clients;
    }
  }
  // Reached without a live manager, or when its list is empty or unreadable: the root's children
  // then supply the order.
  ErrorTrap trap(d);
  Window root_return = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, root, &root_return, &parent, &children, &count)) return clients;
  std::vector<Window> tops(children, children + count);  // bottom to top
  if (children) XFree(children);
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    // A trap per window keeps one that vanishes during the search from affecting the others.
    ErrorTrap one(d);
    Window client = find_client(d, a, *it, 0);
    if (one.sync_failed()) continue;
    // Programs running without a manager may have no WM_STATE at all, so the top-level window
    // itself stands in.
    clients.push_back(client ? client : *it);
  }
  return clients;
}

bool is_excluded(const WindowInfo& w, std::int32_t own_pid, const std::vector<std::int32_t>& exclude_pids,
                 double scale) {
  if (!w.normal || !w.viewable) return true;
  if (w.pid == own_pid) return true;
  if (std::find(exclude_pids.begin(), exclude_pids.end(), w.pid) != exclude_pids.end()) return true;
  if (std::find(kSystemOwners.begin(), kSystemOwners.end(), w.app) != kSystemOwners.end()) return true;
  if (w.opacity <= 0.05) return true;
  // The limits are in logical points: at scale 2 a width of 119 pixels is 59.5 and is dropped, 120
  // is kept.
  return w.width / scale < 60.0 || w.height / scale < 40.0;
}

}  // namespace

std::vector<WindowInfo> list_windows(Display* display, const std::vector<std::int32_t>& exclude_pids) {
  std::vector<WindowInfo> windows;
  if (!display || connection_lost(display)) return windows;
  const Atoms atoms(display);
  const std::int32_t own_pid = static_cast<std::int32_t>(getpid());
  const double scale = desktop_scale(display);
  for (Window w : stacked_clients(display, atoms)) {
    // An empty list is returned and not the windows read so far, so a partial listing is not taken
    // for a full one.
    if (connection_lost(display)) return {};
    auto info = read_window(display, atoms, w);
    if (info && !is_excluded(*info, own_pid, exclude_pids, scale)) windows.push_back(std::move(*info));
  }
  if (connection_lost(display)) return {};
  return windows;
}

std::optional<WindowInfo> find_window(Display* display, Window id) {
  if (!display || connection_lost(display) || id == 0) return std::nullopt;
  const Atoms atoms(display);
  // No exclusion applies here, so hidden, small or own windows are found too; callers must look at
  // the fields themselves.
  auto info = read_window(display, atoms, id);
  if (connection_lost(display)) return std::nullopt;
  return info;
}

// Climbs parent by parent until the next one is the root; a parent of 0 means the window is the
// root itself. Returns 0 when a query fails. It sets no trap of its own, so read_window's covers
// it there. The cap of 64 steps ends the climb if the tree keeps changing.
Window top_level_window(Display* d, Window w) {
  for (int depth = 0; depth < 64; ++depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
  return w;
}

}  // namespace x11
