#pragma once
// How a web window is built. Coordinates and sizes are logical points (GDK
// applies the display scale); positions are global with a top-left origin.
#include <optional>
#include <string>

namespace shell {

struct Size {
  double width = 0;
  double height = 0;
};

struct Point {
  double x = 0;
  double y = 0;
};

// The window manager's idea of what the window is; it picks placement,
// stacking and decoration rules from it.
enum class WindowTypeHint { normal, dialog, utility, toolbar, splash, notification, dock };

struct WindowOptions {
  std::string label;  // unique among the open windows
  // The page, relative to app://localhost/ ("index.html?view=main"), or a full
  // app://localhost/ URL. Any other origin is refused.
  std::string url;
  std::string title;
  std::optional<Size> size;      // the inner (page) size
  std::optional<Size> min_size;  // the smallest inner size the user can drag to
  std::optional<Point> position;
  bool center = false;  // centred on the screen; ignored when `position` is set
  bool decorations = true;
  bool resizable = true;
  bool visible = true;  // shown once built
  bool focus = true;    // takes the focus when shown
  // Stacking and presence, standing for the window levels of other desktops:
  // a floating panel is keep_above; a panel for every workspace adds sticky;
  // skip_taskbar / skip_pager keep it out of the task bar and pager.
  bool keep_above = false;
  bool sticky = false;
  bool skip_taskbar = false;
  bool skip_pager = false;
  WindowTypeHint type_hint = WindowTypeHint::normal;
  // A window with an alpha channel and a page without a background of its
  // own (see-through where the page draws nothing; black without a compositor).
  bool transparent = false;
  // Made ahead of time, hidden (`visible` false): a transparent window over a
  // compositor is shown once as it is made, unseen, so that its first real
  // show does not wait for its page's drawing set-up. The page hides itself
  // once it has drawn (or the shell does, a few seconds on).
  bool warm_up = false;
  // Pointer events pass through the window to whatever lies below it.
  bool click_through = false;
  // Full screen on the monitor that holds `position`: exactly its rectangle,
  // undecorated and above everything, task-bar panels included.
  bool cover_monitor = false;
  // The first click on the window while another application has the focus
  // reaches the page (it is not spent on activating the window).
  bool accept_first_click = false;
  // A frame drawn around something that must stay visible: without a
  // compositor (where transparent pixels would be black) the window is shaped
  // to a ring this many points wide along its edges; with one, the page's
  // transparent middle is used.
  std::optional<double> ring_shape;
  // A rounded panel drawn inside the window's edges: without a compositor the
  // window is shaped to it (insets in points, then the corner radius); with
  // one, the page's transparent margins are used.
  struct PanelShape {
    double top = 0, right = 0, bottom = 0, left = 0, radius = 0;
  };
  std::optional<PanelShape> panel_shape;
};

}  // namespace shell
