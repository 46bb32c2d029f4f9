#pragma once
// The registry of web windows on GTK: builds each window and its view, keeps
// them by label, relays window events to the core and events to the pages.
//
// Thread-safety: the Windows methods may be called from any thread (see
// shell/windows.h); the registry itself, find() and the signal handlers live
// on the main thread. exists(), labels() and the emits answer at once from a
// copy of the labels; every emit is queued to the main thread, so that events
// reach the pages in the order they were sent, whichever thread sent them.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "shell/linux/web_window.h"
#include "shell/windows.h"

namespace shell::gtk {

// What every view shares: one web context (so one web process for all, the
// views being related), one user-content manager with the page bridge, one
// settings object (another for see-through windows over a compositor).
struct WebEnvironment {
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  WebKitSettings* settings = nullptr;
  WebKitSettings* see_through_settings = nullptr;
  bool automation = false;
};

class GtkWindows final : public Windows {
 public:
  explicit GtkWindows(const WebEnvironment& env);
  ~GtkWindows() override;

  Outcome create(const WindowOptions& options) override;
  bool exists(std::string_view label) override;
  std::vector<std::string> labels() override;
  std::optional<bool> is_visible(std::string_view label) override;
  Outcome close(std::string_view label) override;
  Outcome destroy(std::string_view label) override;
  Outcome show(std::string_view label) override;
  Outcome hide(std::string_view label) override;
  Outcome focus(std::string_view label) override;
  Outcome minimize(std::string_view label) override;
  Outcome unminimize(std::string_view label) override;
  Outcome set_title(std::string_view label, const std::string& title) override;
  Outcome set_position(std::string_view label, Point position) override;
  Outcome set_size(std::string_view label, Size size) override;
  Outcome set_min_size(std::string_view label, std::optional<Size> size) override;
  Outcome set_keep_above(std::string_view label, bool on) override;
  Outcome set_sticky(std::string_view label, bool on) override;
  Outcome set_skip_taskbar(std::string_view label, bool on) override;
  Outcome set_click_through(std::string_view label, bool on) override;
  Outcome raise(std::string_view label) override;
  Outcome emit(std::string_view event, std::string_view payload_json) override;
  Outcome emit_to(std::string_view label, std::string_view event, std::string_view payload_json) override;
  void set_event_handler(WindowEventHandler handler) override;

  // Main thread only.
  WebWindow* find(std::string_view label);
  WebWindow* find_by_view(WebKitWebView* view);
  WebWindow* first();
  void deliver(WindowEvent& event);
  void forget(WebWindow* window);  // the window was destroyed
  void destroy_all();

  // Main thread: the window operations the pages' own commands use too.
  static void present(WebWindow& w);
  // Moves the window with the pointer while the first button, pressed on its
  // page, stays down.
  static void begin_move(WebWindow& w);
  static void apply_click_through(WebWindow& w, bool on);
  static void apply_ring_shape(WebWindow& w);
  static void apply_size(WebWindow& w, Size size);

 private:
  Outcome create_on_main(const WindowOptions& options);
  template <class F>
  Outcome with_window(std::string_view label, F&& f);

  WebEnvironment env_;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;  // main thread
  // The labels of windows_, readable from any thread without waiting.
  mutable std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;
  std::mutex handler_mutex_;
  WindowEventHandler handler_;
};

}  // namespace shell::gtk
