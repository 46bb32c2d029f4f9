/*
 * Grabs key combinations on the X root window and turns the key events that come back into one
 * press and one release per shortcut. Registering installs a GDK event filter on first use,
 * translates the accelerator to a keycode and modifier mask, and grabs it once for each mix of
 * lock modifiers. The filter then matches events against the list of grabs, with keys_down_
 * telling a first press from a repeat. The lock masks must be the same when a combination is
 * released as when it was grabbed, which sets the order of steps after a keyboard mapping change.
 */
#include "shell/linux/x11_global_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <string>
#include <utility>

namespace shell::gtk {

namespace {

// Null when GDK runs on something other than X11, such as Wayland; the X11 cast below is valid
// only after that check.
Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(display);
}

GdkFilterReturn filter_callback(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  return static_cast<X11GlobalShortcuts*>(self)->filter(xevent);
}

// Our canonical key names → X keysyms.
KeySym keysym_of(const std::string& key) {
  static const std::pair<const char*, KeySym> named[] = {
      {"Space", XK_space},     {"Enter", XK_Return},       {"Tab", XK_Tab},
      {"Escape", XK_Escape},   {"Backspace", XK_BackSpace}, {"Delete", XK_Delete},
      {"Insert", XK_Insert},   {"Home", XK_Home},          {"End", XK_End},
      {"PageUp", XK_Page_Up},  {"PageDown", XK_Page_Down}, {"Up", XK_Up},
      {"Down", XK_Down},       {"Left", XK_Left},          {"Right", XK_Right},
      {"Plus", XK_plus},       {"PrintScreen", XK_Print},  {"CapsLock", XK_Caps_Lock},
      {"NumpadAdd", XK_KP_Add}, {"NumpadSubtract", XK_KP_Subtract}, {"NumpadMultiply", XK_KP_Multiply},
      {"NumpadDivide", XK_KP_Divide}, {"NumpadDecimal", XK_KP_Decimal},
      {"`", XK_grave},         {"-", XK_minus},            {"=", XK_equal},
      {"[", XK_bracketleft},   {"]", XK_bracketright},     {"\\", XK_backslash},
      {";", XK_semicolon},     {"'", XK_apostrophe},       {",", XK_comma},
      {".", XK_period},        {"/", XK_slash},
  };
  for (const auto& [name, sym] : named) {
    if (key == name) return sym;
  }
  // Letters map to the lower-case keysym: "C" gives XK_a + 2, which is XK_c. Shift is carried by
  // the modifier mask instead.
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return XK_a + (key[0] - 'A');
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return XK_0 + (key[0] - '0');
  // One digit after the prefix: "Numpad7" gives XK_KP_0 + 7. The longer numpad names were matched
  // in the table above.
  if (key.size() == 7 && key.starts_with("Numpad")) return XK_KP_0 + (key[6] - '0');
  // Function keysyms are consecutive: "F12" gives XK_F1 + 11, which is XK_F12.
  if (key.size() >= 2 && key[0] == 'F') return XK_F1 + (std::stoi(key.substr(1)) - 1);
  return NoSymbol;
}

// Alt and Super are taken to be Mod1 and Mod4, the usual layout; unlike the lock keys they are not
// looked up in the server's modifier map.
unsigned x_modifiers(std::uint8_t ours) {
  unsigned m = 0;
  if (ours & modifier_ctrl) m |= ControlMask;
  if (ours & modifier_alt) m |= Mod1Mask;
  if (ours & modifier_shift) m |= ShiftMask;
  if (ours & modifier_super) m |= Mod4Mask;
  return m;
}

// The modifier bit that carries `keysym` (Num Lock, Scroll Lock), or 0.
unsigned mask_of_keysym(Display* dpy, KeySym keysym) {
  const KeyCode code = XKeysymToKeycode(dpy, keysym);
  if (code == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (!map) return 0;
  unsigned mask = 0;
  // The map has eight rows of max_keypermod keycodes, one row per modifier bit. A code found in
  // row 4 gives 1 << 4 = 16, which is Mod2Mask.
  for (int mod = 0; mod < 8 && !mask; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[mod * map->max_keypermod + k] == code) {
        mask = 1u << mod;
        break;
      }
    }
  }
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

X11GlobalShortcuts::X11GlobalShortcuts() = default;

X11GlobalShortcuts::~X11GlobalShortcuts() {
  // The filter was added with this object's address, so GDK must not call it once the object is
  // gone.
  if (started_) gdk_window_remove_filter(nullptr, filter_callback, this);
}

void X11GlobalShortcuts::start() {
  Display* dpy = x_display();
  // Safe to repeat: the filter is added once. Without an X display started_ stays false, so the
  // next registration tries again.
  if (started_ || !dpy) return;
  Bool supported = False;
  XkbSetDetectableAutoRepeat(dpy, True, &supported);
  read_lock_masks();
  gdk_window_add_filter(nullptr, filter_callback, this);
  started_ = true;
}

void X11GlobalShortcuts::read_lock_masks() {
  Display* dpy = x_display();
  if (!dpy) return;
  num_lock_ = mask_of_keysym(dpy, XK_Num_Lock);
  scroll_lock_ = mask_of_keysym(dpy, XK_Scroll_Lock);
}

std::vector<unsigned> X11GlobalShortcuts::lock_variants() const {
  std::vector<unsigned> locks{0};
  for (unsigned lock : {static_cast<unsigned>(LockMask), num_lock_, scroll_lock_}) {
    // A lock key that is on no modifier has mask 0 and would only repeat the combinations already
    // listed.
    if (lock == 0) continue;
    // The size is taken before the loop appends, so each lock doubles the list once. With Num Lock
    // at 16 and no Scroll Lock, {0} becomes {0, 2} and then {0, 2, 16, 18}.
    const std::size_t n = locks.size();
    for (std::size_t i = 0; i < n; ++i) locks.push_back(locks[i] | lock);
  }
  return locks;
}

bool X11GlobalShortcuts::grab(Grab& g, std::string* error) {
  Display* dpy = x_display();
  if (!dpy) {
    if (error) *error = "没有 X 显示";
    return false;
  }
  const KeySym sym = keysym_of(g.accelerator.key);
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (code == 0) {
    if (error) *error = "键盘上没有按键 " + g.accelerator.key;
    return false;
  }
  // Stored before grabbing, as ungrab reads both fields if the grab fails below.
  g.keycode = code;
  g.modifiers = x_modifiers(g.accelerator.modifiers);
  GdkDisplay* display = gdk_display_get_default();
  const Window root = DefaultRootWindow(dpy);
  // An X error outside a trap would end the program under GDK's default handler.
  gdk_x11_display_error_trap_push(display);
  for (unsigned lock : lock_variants()) XGrabKey(dpy, code, g.modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
  // The one round trip that tells whether another client holds the keys.
  const int failure = gdk_x11_display_error_trap_pop(display);
  if (failure != 0) {
    // Some of the lock variants may have been granted before another failed; they are given back
    // so the combination is held entirely or not at all.
    ungrab(g);
    if (error) *error = failure == BadAccess ? "该组合键已被其他程序占用" : "无法注册该组合键";
    return false;
  }
  return true;
}

void X11GlobalShortcuts::ungrab(const Grab& g) {
  Display* dpy = x_display();
  if (!dpy || g.keycode == 0) return;
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  for (unsigned lock : lock_variants()) XUngrabKey(dpy, g.keycode, g.modifiers | lock, DefaultRootWindow(dpy));
  gdk_x11_display_error_trap_pop_ignored(display);
}

Outcome X11GlobalShortcuts::register_on_main(const Accelerator& shortcut) {
  start();
  // X lets a client grab the same keys twice without an error, so a duplicate has to be found
  // here.
  for (const Grab& g : grabs_) {
    if (g.accelerator == shortcut) return fail("该组合键已注册");
  }
  Grab g{shortcut};
  std::string error;
  if (!grab(g, &error)) return fail(error);
  grabs_.push_back(std::move(g));
  return Outcome::success();
}

void X11GlobalShortcuts::unregister_all_on_main() {
  for (const Grab& g : grabs_) ungrab(g);
  grabs_.clear();
  keys_down_.clear();
}

GdkFilterReturn X11GlobalShortcuts::filter(void* native) {
  XEvent* event = static_cast<XEvent*>(native);
  if (event->type == MappingNotify) {
    XRefreshKeyboardMapping(&event->xmapping);
    // Keycodes and lock bits may have moved: grab everything again.
    for (const Grab& g : grabs_) ungrab(g);
    // Only after the ungrabs, which need the old masks to name the combinations they release, and
    // before the new grabs, which need the new ones.
    read_lock_masks();
    std::vector<Grab> kept;
    // Works on a copy, since grab rewrites keycode and modifiers. A shortcut that can no longer be
    // grabbed is dropped from the list.
    for (Grab g : grabs_) {
      if (grab(g, nullptr)) kept.push_back(std::move(g));
    }
    grabs_ = std::move(kept);
    keys_down_.clear();
    return GDK_FILTER_CONTINUE;
  }
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event->xkey;
  // Grabbed keys are reported on the root window; other key events go on to GTK untouched.
  if (key.window != DefaultRootWindow(key.display)) return GDK_FILTER_CONTINUE;
  // Drops lock and pointer button bits, to compare with a mask stored without them: Ctrl with Num
  // Lock arrives as 4 | 16 = 20 and becomes 4.
  const unsigned clean = key.state & (ControlMask | Mod1Mask | ShiftMask | Mod4Mask);
  if (event->type == KeyRelease) {
    // A release matches by keycode alone: the modifiers may already be up.
    if (!keys_down_.erase(key.keycode)) return GDK_FILTER_CONTINUE;
    for (const Grab& g : grabs_) {
      if (g.keycode == key.keycode) {
        deliver(g.accelerator, false);
        return GDK_FILTER_REMOVE;
      }
    }
    return GDK_FILTER_REMOVE;
  }
  for (const Grab& g : grabs_) {
    if (g.keycode == key.keycode && g.modifiers == clean) {
      // With detectable auto-repeat a held key sends presses without
      // releases: only the first one counts.
      if (!keys_down_.insert(key.keycode).second) return GDK_FILTER_REMOVE;
      deliver(g.accelerator, true);
      return GDK_FILTER_REMOVE;
    }
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace shell::gtk
