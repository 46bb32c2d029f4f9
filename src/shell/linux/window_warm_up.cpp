/*
 * Maps a hidden window once without opacity, input or focus, then puts back what it changed.
 * begin_warm_up keeps the focus settings in the WebWindow and starts a timer; end_warm_up, called
 * by that timer at the latest, restores them. The timer holds the window's address, so a warm-up
 * has to end before its WebWindow goes away.
 */
#include "shell/linux/window_warm_up.h"

#include "base/log.h"
#include "shell/linux/gtk_windows.h"

namespace shell::gtk {
namespace {

constexpr const char* kTarget = "qelvar_lib::shell";

// The page hides its window once it has drawn; past this the warm-up ends
// without it, so that a page that never does is not left mapped.
constexpr guint kLongest = 5000;

gboolean on_warm_timeout(gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  // The return value below removes this source; with the id cleared, end_warm_up does not try to
  // remove it too.
  w->warm_timer = 0;
  base::log::warn(kTarget, "window {} was not hidden by its page after its unseen first show", w->label);
  end_warm_up(*w, false);
  return G_SOURCE_REMOVE;
}

}  // namespace

void begin_warm_up(WebWindow& w) {
  if (!w.warm_up_wanted || w.warming) return;
  w.warm_up_wanted = false;
  GtkWidget* widget = GTK_WIDGET(w.window);
  if (gtk_widget_get_visible(widget)) return;
  w.warming = true;
  w.warm_focus_on_map = gtk_window_get_focus_on_map(w.window);
  w.warm_accept_focus = gtk_window_get_accept_focus(w.window);
  gtk_window_set_focus_on_map(w.window, FALSE);
  gtk_window_set_accept_focus(w.window, FALSE);
  gtk_widget_set_opacity(widget, 0);
  cairo_region_t* empty = cairo_region_create();
  // An empty region takes input nowhere; a null one would remove the shape and make the whole
  // window clickable.
  gtk_widget_input_shape_combine_region(widget, empty);
  cairo_region_destroy(empty);
  w.warm_mapped_at = g_get_monotonic_time();
  w.warm_timer = g_timeout_add(kLongest, on_warm_timeout, &w);
  gtk_widget_show(widget);
}

void end_warm_up(WebWindow& w, bool keep_shown) {
  // Cleared even when no warm-up is under way, so a later begin_warm_up does nothing.
  w.warm_up_wanted = false;
  if (!w.warming) return;
  w.warming = false;
  base::log::info(kTarget, "window {} warmed up in {} ms", w.label, (g_get_monotonic_time() - w.warm_mapped_at) / 1000);
  if (w.warm_timer) g_source_remove(w.warm_timer);
  w.warm_timer = 0;
  GtkWidget* widget = GTK_WIDGET(w.window);
  if (!keep_shown) {
    gtk_widget_hide(widget);
    // Mapped again later, it goes back where it was put.
    if (w.placed_at) gtk_window_move(w.window, w.placed_at->x, w.placed_at->y);
  }
  // Restored after the hide, so a window that is to stay hidden does not turn opaque while still
  // mapped.
  GtkWindows::apply_click_through(w, w.click_through);
  gtk_widget_set_opacity(widget, 1);
  gtk_window_set_accept_focus(w.window, w.warm_accept_focus);
  gtk_window_set_focus_on_map(w.window, w.warm_focus_on_map);
}

bool shown_to_user(const WebWindow& w) { return !w.warming && gtk_widget_get_visible(GTK_WIDGET(w.window)); }

}  // namespace shell::gtk
