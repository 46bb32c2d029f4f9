#pragma once
// The registry of web windows, by label, and the events sent to their pages.
//
// Thread-safe: every method may be called from any thread. The work itself is
// done on the main thread; a caller on another thread waits for the outcome
// (at most a few seconds; a main thread that does not answer in time gives a
// failure). Callers that must not wait post the call with run_on_main.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"
#include "shell/window_event.h"
#include "shell/window_options.h"

namespace shell {

class Windows {
 public:
  virtual ~Windows() = default;

  // Builds the window and starts loading its page. Fails when the label is
  // taken or empty, or the URL names another origin.
  virtual Outcome create(const WindowOptions& options) = 0;
  virtual bool exists(std::string_view label) = 0;
  virtual std::vector<std::string> labels() = 0;
  // Nothing when there is no such window.
  virtual std::optional<bool> is_visible(std::string_view label) = 0;

  // Asks to close, as the window's close button does: the handler hears
  // close_requested first and may keep the window.
  virtual Outcome close(std::string_view label) = 0;
  // Closes at once, without asking.
  virtual Outcome destroy(std::string_view label) = 0;
  virtual Outcome show(std::string_view label) = 0;
  virtual Outcome hide(std::string_view label) = 0;
  // Raises the window and gives it the keyboard focus (unminimising it).
  virtual Outcome focus(std::string_view label) = 0;
  virtual Outcome minimize(std::string_view label) = 0;
  virtual Outcome unminimize(std::string_view label) = 0;
  virtual Outcome set_title(std::string_view label, const std::string& title) = 0;
  virtual Outcome set_position(std::string_view label, Point position) = 0;
  virtual Outcome set_size(std::string_view label, Size size) = 0;
  virtual Outcome set_min_size(std::string_view label, std::optional<Size> size) = 0;
  virtual Outcome set_keep_above(std::string_view label, bool on) = 0;
  virtual Outcome set_sticky(std::string_view label, bool on) = 0;
  virtual Outcome set_skip_taskbar(std::string_view label, bool on) = 0;
  virtual Outcome set_click_through(std::string_view label, bool on) = 0;
  // Shows the window when it is hidden and raises it above its peers, without
  // giving it the focus.
  virtual Outcome raise(std::string_view label) = 0;

  // Events to pages: `payload_json` is one JSON value as text (see
  // page_event.h for what is accepted). Events reach the pages in the order
  // they were sent, from whichever thread; a page that is still loading gets
  // its events once it has loaded. `emit` goes to every window; `emit_to`
  // fails when the label names no window. Neither waits for the main thread
  // or the pages.
  virtual Outcome emit(std::string_view event, std::string_view payload_json) = 0;
  virtual Outcome emit_to(std::string_view label, std::string_view event, std::string_view payload_json) = 0;

  // The one handler of window events (replaces an earlier one).
  virtual void set_event_handler(WindowEventHandler handler) = 0;
};

}  // namespace shell
