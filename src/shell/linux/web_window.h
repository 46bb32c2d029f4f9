#pragma once
// One web window: a GTK toplevel holding one WebKit view, with the page's
// event queue. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "shell/linux/page_listens.h"
#include "shell/linux/status_dot.h"
#include "shell/page_event.h"
#include "shell/window_options.h"

namespace shell::gtk {

class GtkWindows;

struct WebWindow {
  std::string label;
  GtkWindow* window = nullptr;   // owned by GTK's list of toplevels until destroyed
  WebKitWebView* view = nullptr; // a child of `window`
  bool resizable = true;
  bool click_through = false;
  double ring_shape = 0;         // > 0: shaped to a ring this wide without a compositor
  std::optional<shell::WindowOptions::PanelShape> panel_shape;  // shaped to it without a compositor
  bool page_loaded = false;      // the current document finished loading
  bool load_logged = false;
  bool drop_logged = false;
  gint64 created_at = 0;         // monotonic µs, for the first load's log line
  // Where the last press of the first button on the page was, in root
  // coordinates: a drag the page starts begins there.
  std::optional<GdkPoint> press_root;
  std::optional<GdkPoint> placed_at;  // where the program last put the window
  int recent_crashes = 0;        // web-process ends since `crash_window_start`
  gint64 crash_window_start = 0; // monotonic µs
  std::deque<PageEvent> pending; // events waiting for the page to load
  PageListens listens;           // the events the page listens to (reset with each document)
  std::unique_ptr<StatusDot> dot;  // drawn over the page at its request (gone with its document)
  GtkWindows* owner = nullptr;
  // Shown once unseen after its page loads (see window_warm_up.h).
  bool warm_up_wanted = false;
  bool warming = false;          // mapped unseen right now
  bool warm_focus_on_map = false;
  bool warm_accept_focus = true;
  gint64 warm_mapped_at = 0;     // monotonic µs
  guint warm_timer = 0;

  // Sends the event now when the page has loaded, else queues it; an event
  // the page does not listen to is kept back (see page_listens.h).
  void send(PageEvent event);
  // The page's report of the events it listens to: sends what it missed.
  void take_listens(std::uint64_t number, const std::map<std::string, std::int64_t>& since,
                    PageListens::ReadsByEvent reads = {});
  void flush_pending();
};

// Calls the page's bridge with the event's name and payload as arguments.
void dispatch_to_page(WebKitWebView* view, const PageEvent& event);

}  // namespace shell::gtk
