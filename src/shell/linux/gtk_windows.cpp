/*
 * Builds web windows, keeps them by label and carries out requests on them on the GTK thread. Most
 * operations go through with_window, which finds the label there and waits for the result, while
 * emits are queued and report only that the event was accepted. Each window's record is the user
 * data of its signal handlers, which update the page's state and pass window events to deliver().
 * However a window ends, on_destroy removes its record through forget() before the event handler
 * hears of it. A second set of labels under its own lock lets other threads ask about windows
 * without waiting for the GTK thread.
 */
#include "shell/linux/gtk_windows.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "base/utf8.h"
#include "shell/ipc_route.h"
#include "shell/linux/window_warm_up.h"
#include "shell/main_thread.h"

namespace shell::gtk {
namespace {

constexpr const char* kTarget = "qelvar_lib::shell";

Outcome no_window(std::string_view label) { return fail("window not found: " + std::string(label)); }


std::string page_url(const std::string& url) {
  if (url.find("://") != std::string::npos) return url;
  if (!url.empty() && url.front() == '/') return "app://localhost" + url;
  return "app://localhost/" + url;
}

// There is no default label, so a compiler that checks enum switches can report a kind left out.
// Normal, and any value not listed, ends at the final return.
GdkWindowTypeHint gdk_hint(WindowTypeHint hint) {
  switch (hint) {
    case WindowTypeHint::dialog: return GDK_WINDOW_TYPE_HINT_DIALOG;
    case WindowTypeHint::utility: return GDK_WINDOW_TYPE_HINT_UTILITY;
    case WindowTypeHint::toolbar: return GDK_WINDOW_TYPE_HINT_TOOLBAR;
    case WindowTypeHint::splash: return GDK_WINDOW_TYPE_HINT_SPLASHSCREEN;
    case WindowTypeHint::notification: return GDK_WINDOW_TYPE_HINT_NOTIFICATION;
    case WindowTypeHint::dock: return GDK_WINDOW_TYPE_HINT_DOCK;
    case WindowTypeHint::normal: break;
  }
  return GDK_WINDOW_TYPE_HINT_NORMAL;
}

// Each call replaces the window's whole set of geometry hints rather than adding to it. That is
// why an empty size passes no flags: the zeros in the struct are then ignored and the old minimum
// is gone.
void apply_min_size(GtkWindow* window, std::optional<Size> size) {
  GdkGeometry geometry{};
  if (size) {
    geometry.min_width = static_cast<gint>(size->width);
    geometry.min_height = static_cast<gint>(size->height);
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  } else {
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(0));
  }
}

// ---- signal handlers (main thread) ----

// Full screen on the monitor under `point` (logical, global): the window
// manager then gives it exactly that monitor and stacks it above the panels.
void cover_monitor_at(GtkWindow* window, Point point) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  // The cast drops fractions, so a point just short of a monitor's edge would land on its
  // neighbour. With a monitor starting at x = 1920, 1919.6 becomes 1919, and the added 1 brings it
  // back to 1920.
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_point(display, static_cast<int>(point.x) + 1, static_cast<int>(point.y) + 1);
  // GTK asks for the monitor's index, not the object, so the index is found by comparing. If none
  // matches, the window still goes full screen, on a monitor that is not chosen here.
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    if (gdk_display_get_monitor(display, i) != monitor) continue;
    gtk_window_fullscreen_on_monitor(window, gtk_widget_get_screen(GTK_WIDGET(window)), i);
    return;
  }
  gtk_window_fullscreen(window);
}

// The event handler can set prevent_close in the event it is given. TRUE then stops GTK; FALSE
// lets GTK destroy the window, which leads to on_destroy. The record is not touched after
// deliver().
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  WindowEvent event{WindowEventKind::close_requested, w->label};
  w->owner->deliver(event);
  return event.prevent_close ? TRUE : FALSE;
}

// The order matters: the warm-up is ended while the record still exists, and owner and label are
// copied before forget() frees it. The event goes out last, so a handler that reacts to it finds
// the label free and may create a window under the same name.
void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  end_warm_up(*w, true);
  GtkWindows* owner = w->owner;
  std::string label = w->label;
  owner->forget(w);  // `w` is gone from here on
  WindowEvent event{WindowEventKind::destroyed, label};
  owner->deliver(event);
}

// Returning FALSE leaves GTK to do its own focus handling after the event has been delivered.
gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  WindowEvent event{WindowEventKind::focused, w->label};
  w->owner->deliver(event);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  WindowEvent event{WindowEventKind::unfocused, w->label};
  w->owner->deliver(event);
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  // A new load replaces the page, so what was noted about the previous one is dropped before the
  // new page can report anything.
  if (load_event == WEBKIT_LOAD_STARTED) {
    w->page_loaded = false;
    w->listens.reset();
    w->dot.reset();
  } else if (load_event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    // A finished load does not by itself mean one of the packaged pages is showing, so the address
    // is checked before the window counts as loaded.
    if (!uri || !is_own_page_url(uri)) return;
    w->page_loaded = true;
    // Logged for the first load only; reloads would otherwise be measured from the window's
    // creation. The clock is in microseconds, so a difference of 350000 is logged as 350 ms.
    if (!w->load_logged) {
      w->load_logged = true;
      base::log::info(kTarget, "window {} loaded its page in {} ms", w->label,
                     (g_get_monotonic_time() - w->created_at) / 1000);
    }
    // Comes after page_loaded is set, so the window already counts as loaded when the waiting
    // events are flushed.
    w->flush_pending();
  }
}

// Only the packaged pages may be shown: every navigation elsewhere, and every
// new window, is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  // Response decisions are left to WebKit's default handling; FALSE means nothing was decided
  // here.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* w = static_cast<WebWindow*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request for a new window fails this test even when it names one of the packaged pages. TRUE
  // in either branch tells WebKit that the decision has been made.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_own_page_url(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  base::log::warn(kTarget, "window {}: refused to load {}", w->label, uri ? base::replace_invalid_utf8(uri) : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The page (or an automation session) closes its view: the window goes.
// A ring-shaped window follows its size: the shape is cut again whenever the
// window is laid out.
void on_ring_size_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
  GtkWindows::apply_ring_shape(*static_cast<WebWindow*>(data));
}

// Remembers, in whole root-window pixels, where the first button went down, for begin_move to
// start from. The type test leaves out the extra double and triple click events GDK sends. FALSE
// lets the press go on to the page.
gboolean on_view_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
    w->press_root =
        GdkPoint{static_cast<int>(std::lround(event->x_root)), static_cast<int>(std::lround(event->y_root))};
  }
  return FALSE;
}

// Destroys the window directly, without a delete-event, so no close_requested is sent and the
// event handler cannot prevent it.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  gtk_widget_destroy(GTK_WIDGET(w->window));
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  w->page_loaded = false;
  // Leaves before the counting below, so a deliberate end neither uses up a reload nor starts one.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return TRUE;  // ended on purpose
  // A page that takes its web process down again and again is left alone
  // after three ends within half a minute, rather than reloaded in a loop.
  constexpr int max_crashes = 3;
  constexpr gint64 crash_window_us = 30 * G_USEC_PER_SEC;
  const gint64 now = g_get_monotonic_time();
  // The half minute is fixed from the end that opened it and does not slide. With a count opened
  // at 0 s, ends at 0, 10 and 20 s each reload the page, a fourth at 25 s does not, and one at 31
  // s opens a new count.
  if (now - w->crash_window_start > crash_window_us) {
    w->crash_window_start = now;
    w->recent_crashes = 0;
  }
  const char* what = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "ended";
  if (++w->recent_crashes > max_crashes) {
    base::log::error(kTarget, "window {}: the web process {} again; not reloading the page", w->label, what);
    return TRUE;
  }
  base::log::error(kTarget, "window {}: the web process {}; reloading the page", w->label, what);
  webkit_web_view_reload(view);
  return TRUE;
}

}  // namespace

GtkWindows::GtkWindows(const WebEnvironment& env) : env_(env) {}

// Runs in the destructor's body, while the registry, the labels and the handler still exist,
// because destroying a window uses all three.
GtkWindows::~GtkWindows() { destroy_all(); }

// Each destroy runs on_destroy, whose forget() erases the entry, and that is what ends the loop.
// begin() is read afresh each time because the erased iterator is no longer valid.
void GtkWindows::destroy_all() {
  while (!windows_.empty()) gtk_widget_destroy(GTK_WIDGET(windows_.begin()->second->window));
}

// The map's transparent comparison allows a lookup by string_view without building a string. The
// pointer is valid only until the window is forgotten.
WebWindow* GtkWindows::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

WebWindow* GtkWindows::find_by_view(WebKitWebView* view) {
  if (!view) return nullptr;
  for (auto& [_, w] : windows_)
    if (w->view == view) return w.get();
  return nullptr;
}

// First in label order, not the oldest, since the map is sorted by label.
WebWindow* GtkWindows::first() { return windows_.empty() ? nullptr : windows_.begin()->second.get(); }

// The handler is copied under the lock and called outside it, so it may itself call
// set_event_handler without deadlock. The event is passed by reference so that the handler's
// changes reach the caller.
void GtkWindows::deliver(WindowEvent& event) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(handler_mutex_);
    handler = handler_;
  }
  if (handler) handler(event);
}

// Handlers are disconnected first because they hold `w` as their data, and GTK may still emit
// signals while it tears the widgets down. The last line frees the record, so nothing may use `w`
// after it.
void GtkWindows::forget(WebWindow* w) {
  g_signal_handlers_disconnect_by_data(w->window, w);
  g_signal_handlers_disconnect_by_data(w->view, w);
  {
    std::lock_guard lock(labels_mutex_);
    labels_.erase(w->label);
  }
  windows_.erase(w->label);
}

void GtkWindows::set_event_handler(WindowEventHandler handler) {
  std::lock_guard lock(handler_mutex_);
  handler_ = std::move(handler);
}

// Shows the window, restores it if minimized and asks for it to be activated. Window managers may
// ignore an activation with no real time, so the X server is asked for its current one; a window
// not yet realized has no GdkWindow to ask through and uses GDK_CURRENT_TIME.
void GtkWindows::present(WebWindow& w) {
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
  end_warm_up(w, true);
  gtk_widget_show(GTK_WIDGET(w.window));
  gtk_window_deiconify(w.window);
  gtk_window_present_with_time(w.window, time);
  // Activating the window does not choose a widget inside it; this sends key presses to the page.
  gtk_widget_grab_focus(GTK_WIDGET(w.view));
}

void GtkWindows::begin_move(WebWindow& w) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (!gdk_window) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  // The page asks once its own handler has seen the press: a button already
  // up was a click, and there is nothing to move.
  GdkModifierType buttons{};
  gdk_device_get_state(pointer, gdk_window, nullptr, &buttons);
  if (!(buttons & GDK_BUTTON1_MASK)) return;
  // The move starts from the press, not from where the pointer has got to
  // meanwhile, so the window keeps under the pointer the point that was
  // grabbed. A window manager that offers to move windows does it; without
  // one, GDK grabs the pointer and moves the window by its motion itself.
  // (The time stays "now": the grabs the page's press led to are released
  // for the window manager's, whatever their time.)
  gint x = 0, y = 0;
  if (w.press_root) {
    x = w.press_root->x;
    y = w.press_root->y;
  } else {
    // No press was recorded on the view, so the pointer's present position in root coordinates has
    // to serve.
    gdk_device_get_position(pointer, nullptr, &x, &y);
  }
  gtk_window_begin_move_drag(w.window, 1, x, y, GDK_CURRENT_TIME);
}

// An empty input region lets pointer events through to whatever lies beneath, while a null region
// removes the shape and makes the whole window take input again. GTK keeps its own copy, so the
// region made here is freed here.
void GtkWindows::apply_click_through(WebWindow& w, bool on) {
  w.click_through = on;
  if (on) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(w.window), empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(w.window), nullptr);
  }
}

void GtkWindows::apply_ring_shape(WebWindow& w) {
  GtkWidget* widget = GTK_WIDGET(w.window);
  // With a compositor the page's transparent middle shows what lies beneath;
  // without one it would be black, so only the ring is kept.
  if ((w.ring_shape <= 0 && !w.panel_shape) || gdk_screen_is_composited(gtk_widget_get_screen(widget))) {
    // A null region removes any earlier shape, so a window cut while there was no compositor
    // becomes whole again once there is one.
    gtk_widget_shape_combine_region(widget, nullptr);
    return;
  }
  const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  if (w.panel_shape) {
    // The rounded panel, one band of rows per corner line.
    const auto& p = *w.panel_shape;
    const double left = p.left, right = width - p.right, top = p.top, bottom = height - p.bottom, r = p.radius;
    cairo_region_t* panel = cairo_region_create();
    for (int y = static_cast<int>(top); y < static_cast<int>(bottom); ++y) {
      const double row = y + 0.5;
      const double from_edge = std::min(row - top, bottom - row);
      double cut = 0;
      // Gives how far the corner arc cuts into this row, measured at the row's centre. With top 10
      // and radius 8, row 10 has from_edge 0.5 and cut 8 - sqrt(64 - 56.25), about 5.2; rows 8 or
      // more from the edge are not cut. If top is 10.7, from_edge is -0.2 and the root's argument
      // negative; held at 0, it makes the cut the full radius.
      if (from_edge < r) cut = r - std::sqrt(std::max(0.0, r * r - (r - from_edge) * (r - from_edge)));
      // Both ends are rounded before the width is taken, so the right edge does not drift. With
      // left 10, right 190 and a cut of 5.2, the band runs from 15 to 185 and is 170 wide.
      const cairo_rectangle_int_t band{static_cast<int>(std::lround(left + cut)), y,
                                       static_cast<int>(std::lround(right - cut) - std::lround(left + cut)), 1};
      if (band.width > 0) cairo_region_union_rectangle(panel, &band);
    }
    gtk_widget_shape_combine_region(widget, panel);
    cairo_region_destroy(panel);
    return;
  }
  const int ring = static_cast<int>(w.ring_shape);
  const cairo_rectangle_int_t outer{0, 0, width, height};
  cairo_region_t* region = cairo_region_create_rectangle(&outer);
  // A 100 by 60 window with a ring of 8 gets an 84 by 44 hole at (8, 8). One no larger than two
  // rings in either direction has no room for a hole and keeps its full rectangle.
  if (width > 2 * ring && height > 2 * ring) {
    const cairo_rectangle_int_t inner{ring, ring, width - 2 * ring, height - 2 * ring};
    cairo_region_subtract_rectangle(region, &inner);
  }
  gtk_widget_shape_combine_region(widget, region);
  cairo_region_destroy(region);
}

void GtkWindows::apply_size(WebWindow& w, Size size) {
  auto width = static_cast<gint>(size.width), height = static_cast<gint>(size.height);
  // GTK accepts only positive sizes. The cast has already dropped fractions, so 0.9 counts as 0
  // and the request is ignored.
  if (width < 1 || height < 1) return;
  if (!w.resizable) {
    // GTK sizes a non-resizable window to its content's natural size, which
    // for a web view is the page's laid-out size, i.e. the current window
    // size: such a window grows but never shrinks. Held at exactly the asked
    // size by equal minimum and maximum hints instead, the user still cannot
    // resize it and the program can make it smaller.
    gtk_window_set_resizable(w.window, TRUE);
    GdkGeometry fixed{};
    fixed.min_width = fixed.max_width = width;
    fixed.min_height = fixed.max_height = height;
    gtk_window_set_geometry_hints(w.window, nullptr, &fixed, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    // Replaces the size request made at creation, so that the view does not go on asking for its
    // old size.
    gtk_widget_set_size_request(GTK_WIDGET(w.view), width, height);
  }
  gtk_window_resize(w.window, width, height);
}

// The options are captured by reference, which works because the call returns only with the result
// from the main thread.
Outcome GtkWindows::create(const WindowOptions& options) {
  return call_on_main([&] { return create_on_main(options); });
}

Outcome GtkWindows::create_on_main(const WindowOptions& o) {
  // Every refusal comes before a widget is made, so a failed call leaves nothing to undo.
  if (o.label.empty()) return fail("a window needs a label");
  if (find(o.label)) return fail("a window labelled " + o.label + " already exists");
  std::string url = page_url(o.url);
  if (!is_own_page_url(url)) return fail("refused to load " + url);
  // Without a compositor a see-through page is painted black: tell the page,
  // which then draws what lies beneath itself.
  const bool see_through = o.transparent && gdk_screen_is_composited(gdk_screen_get_default());
  if (o.transparent && !see_through) url += url.find('?') == std::string::npos ? "?compositor=0" : "&compositor=0";

  auto w = std::make_unique<WebWindow>();
  w->label = o.label;
  w->owner = this;
  w->resizable = o.resizable;
  w->created_at = g_get_monotonic_time();
  w->warm_up_wanted = o.warm_up && see_through && !o.visible;
  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));

  // Later views are created as related to an existing one and take their web context from it, so
  // only the first is given the context itself. Below, the property's name and its value are
  // picked by the same test and must stay in step. The new window is not registered yet, so it
  // cannot be chosen here.
  WebWindow* related = first();
  w->view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "user-content-manager", env_.content_manager, "settings",
      see_through && env_.see_through_settings ? env_.see_through_settings : env_.settings,
      related ? "related-view" : "web-context", related ? static_cast<gpointer>(related->view) : env_.context,
      "is-controlled-by-automation", env_.automation ? TRUE : FALSE, nullptr));

  GtkWindow* win = w->window;
  gtk_window_set_title(win, o.title.c_str());
  gtk_window_set_decorated(win, o.decorations);
  gtk_window_set_resizable(win, o.resizable);
  gtk_window_set_type_hint(win, gdk_hint(o.type_hint));
  gtk_window_set_keep_above(win, o.keep_above);
  if (o.sticky) gtk_window_stick(win);
  gtk_window_set_skip_taskbar_hint(win, o.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, o.skip_pager);
  gtk_window_set_focus_on_map(win, o.focus);
  // X11 window managers hand the click that activates a window on to it, so
  // a window that takes its first click only has to keep accepting the focus
  // it was not given on creation.
  if (o.accept_first_click) gtk_window_set_accept_focus(win, TRUE);
  if (o.size) {
    gtk_window_set_default_size(win, static_cast<gint>(o.size->width), static_cast<gint>(o.size->height));
    // GTK sizes a non-resizable window from its content rather than from the default size, so the
    // view itself has to ask for the size.
    if (!o.resizable)
      gtk_widget_set_size_request(GTK_WIDGET(w->view), static_cast<gint>(o.size->width),
                                  static_cast<gint>(o.size->height));
  }
  if (o.min_size) apply_min_size(win, o.min_size);
  // An explicit position wins over centering, and cover_monitor has an effect only together with a
  // position.
  if (o.position) {
    gtk_window_move(win, static_cast<gint>(o.position->x), static_cast<gint>(o.position->y));
    w->placed_at = GdkPoint{static_cast<gint>(o.position->x), static_cast<gint>(o.position->y)};
    if (o.cover_monitor) cover_monitor_at(win, *o.position);
  } else if (o.center) {
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  }
  // The visual has to be set before the window is realized. App-paintable keeps GTK from drawing
  // the theme's background, and the clear colour does the same for the view; all three layers must
  // let the desktop through.
  if (o.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(win))))
      gtk_widget_set_visual(GTK_WIDGET(win), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(win), TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));

  // Moving the unique_ptr into the map leaves the record where it is, so this pointer stays good.
  // Every handler must get exactly this pointer as its data, since forget() disconnects by it.
  WebWindow* raw = w.get();
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(win, "focus-in-event", G_CALLBACK(on_focus_in), raw);
  g_signal_connect(win, "focus-out-event", G_CALLBACK(on_focus_out), raw);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), raw);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_view_button_press), raw);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw);
  // Registered before the load starts and before anything is shown, so lookups made from the
  // window's signals find it.
  windows_.emplace(o.label, std::move(w));
  {
    std::lock_guard lock(labels_mutex_);
    labels_.insert(o.label);
  }

  if (o.click_through) apply_click_through(*raw, true);
  // A ring takes precedence when both shapes are given. The shape is not cut here, because the
  // window gets its size only when it is laid out.
  if (o.ring_shape && *o.ring_shape > 0) {
    raw->ring_shape = *o.ring_shape;
    g_signal_connect(win, "size-allocate", G_CALLBACK(on_ring_size_allocate), raw);
  } else if (o.panel_shape) {
    raw->panel_shape = o.panel_shape;
    g_signal_connect(win, "size-allocate", G_CALLBACK(on_ring_size_allocate), raw);
  }
  // Started after the signals are connected, so the first navigation also passes on_decide_policy
  // and its progress is seen.
  webkit_web_view_load_uri(raw->view, url.c_str());
  gtk_widget_show(GTK_WIDGET(raw->view));
  // Once the caller has placed and sized it: mapped before, the window
  // manager would place it itself.
  if (raw->warm_up_wanted)
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer data) -> gboolean {
      auto* self = static_cast<GtkWindows*>(data);
      // Walks the registry instead of keeping a pointer to the new window, which may be destroyed
      // before the idle callback runs.
      for (auto& [_, window] : self->windows_) begin_warm_up(*window);
      return G_SOURCE_REMOVE;
    }, this, nullptr);
  // A window that should not take the focus is only shown, since present() would ask the window
  // manager to activate it.
  if (o.visible) {
    if (o.focus)
      present(*raw);
    else
      gtk_widget_show(GTK_WIDGET(win));
  }
  return {};
}

// Looks the label up on the main thread, so the window cannot go away between the lookup and `f`.
// Success means that the window was found and `f` ran, not that the window manager did what was
// asked.
template <class F>
Outcome GtkWindows::with_window(std::string_view label, F&& f) {
  return call_on_main([&]() -> Outcome {
    WebWindow* w = find(label);
    if (!w) return no_window(label);
    f(*w);
    return {};
  });
}

// Reads only the copied labels, so it never waits for the main thread. A window can go right after
// the answer, so callers must still handle a failure.
bool GtkWindows::exists(std::string_view label) {
  std::lock_guard lock(labels_mutex_);
  return labels_.find(label) != labels_.end();
}

std::vector<std::string> GtkWindows::labels() {
  std::lock_guard lock(labels_mutex_);
  return {labels_.begin(), labels_.end()};
}

// No value means there is no such window, while false means it exists but is not shown.
std::optional<bool> GtkWindows::is_visible(std::string_view label) {
  return call_on_main([&]() -> std::optional<bool> {
    WebWindow* w = find(label);
    if (!w) return std::nullopt;
    return shown_to_user(*w);
  });
}

// Goes through the delete-event, so on_delete can still prevent it; success does not mean that the
// window is gone. destroy() below skips that question.
Outcome GtkWindows::close(std::string_view label) {
  return with_window(label, [](WebWindow& w) { gtk_window_close(w.window); });
}
Outcome GtkWindows::destroy(std::string_view label) {
  return with_window(label, [](WebWindow& w) { gtk_widget_destroy(GTK_WIDGET(w.window)); });
}
// Makes the window visible without asking for activation, unlike focus().
Outcome GtkWindows::show(std::string_view label) {
  return with_window(label, [](WebWindow& w) {
    end_warm_up(w, true);
    gtk_widget_show(GTK_WIDGET(w.window));
  });
}
Outcome GtkWindows::hide(std::string_view label) {
  return with_window(label, [](WebWindow& w) {
    // Passes false where the calls that show a window pass true, because this one is to stay off
    // the screen.
    end_warm_up(w, false);
    gtk_widget_hide(GTK_WIDGET(w.window));
  });
}
Outcome GtkWindows::focus(std::string_view label) {
  return with_window(label, [](WebWindow& w) { present(w); });
}
Outcome GtkWindows::minimize(std::string_view label) {
  return with_window(label, [](WebWindow& w) { gtk_window_iconify(w.window); });
}
Outcome GtkWindows::unminimize(std::string_view label) {
  return with_window(label, [](WebWindow& w) { gtk_window_deiconify(w.window); });
}
Outcome GtkWindows::set_title(std::string_view label, const std::string& title) {
  return with_window(label, [&](WebWindow& w) { gtk_window_set_title(w.window, title.c_str()); });
}
Outcome GtkWindows::set_position(std::string_view label, Point p) {
  return with_window(label,
                     [&](WebWindow& w) {
                       // Recorded in the same whole pixels that are sent to GTK, as at creation:
                       // 10.9 becomes 10 in both.
                       w.placed_at = GdkPoint{static_cast<gint>(p.x), static_cast<gint>(p.y)};
                       gtk_window_move(w.window, w.placed_at->x, w.placed_at->y);
                     });
}
Outcome GtkWindows::set_size(std::string_view label, Size size) {
  return with_window(label, [&](WebWindow& w) { apply_size(w, size); });
}
Outcome GtkWindows::set_min_size(std::string_view label, std::optional<Size> size) {
  return with_window(label, [&](WebWindow& w) { apply_min_size(w.window, size); });
}
Outcome GtkWindows::set_keep_above(std::string_view label, bool on) {
  return with_window(label, [&](WebWindow& w) { gtk_window_set_keep_above(w.window, on); });
}
Outcome GtkWindows::set_sticky(std::string_view label, bool on) {
  return with_window(label, [&](WebWindow& w) { on ? gtk_window_stick(w.window) : gtk_window_unstick(w.window); });
}
// Sets the taskbar and pager hints together, although creation takes them as two separate options.
Outcome GtkWindows::set_skip_taskbar(std::string_view label, bool on) {
  return with_window(label, [&](WebWindow& w) {
    gtk_window_set_skip_taskbar_hint(w.window, on);
    gtk_window_set_skip_pager_hint(w.window, on);
  });
}
Outcome GtkWindows::set_click_through(std::string_view label, bool on) {
  return with_window(label, [&](WebWindow& w) { apply_click_through(w, on); });
}

// Changes only the stacking order and does not ask for the focus. The GdkWindow exists once the
// window is realized, so it is fetched after the window is shown.
Outcome GtkWindows::raise(std::string_view label) {
  return with_window(label, [](WebWindow& w) {
    end_warm_up(w, true);
    gtk_widget_show(GTK_WIDGET(w.window));
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window))) gdk_window_raise(gdk_window);
  });
}

// The event is built on the calling thread, so a bad name or payload is reported at once. The
// built event is moved into the queued task, which may run after the caller's string views have
// ended. It goes to the windows that exist then, not those at the time of the call.
Outcome GtkWindows::emit(std::string_view event, std::string_view payload_json) {
  auto e = make_page_event(event, payload_json);
  if (!e) return fail(e.error());
  run_on_main([this, e = std::move(e).value()] {
    for (auto& [_, w] : windows_) w->send(e);
  });
  return {};
}

Outcome GtkWindows::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  auto e = make_page_event(event, payload_json);
  if (!e) return fail(e.error());
  // Checked against the copied labels, so an unknown window is reported without waiting for the
  // main thread.
  if (!exists(label)) return no_window(label);
  run_on_main([this, label = std::string(label), e = std::move(e).value()] {
    // Looked up again because the window may have been destroyed while the task was queued; the
    // event is then dropped without an error.
    if (WebWindow* w = find(label)) w->send(e);
  });
  return {};
}

}  // namespace shell::gtk
