#pragma once
// What the windows tell the core. Delivered on the main thread to the one
// handler the core installs (Windows::set_event_handler).
#include <functional>
#include <string>

namespace shell {

enum class WindowEventKind {
  close_requested,  // the user (or Windows::close) asks to close; see prevent_close
  destroyed,        // the window is gone; its label is free again
  focused,
  unfocused,
};

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::close_requested;
  std::string label;
  // For close_requested: the handler sets it to keep the window open (it may
  // hide it instead).
  bool prevent_close = false;
};

using WindowEventHandler = std::function<void(WindowEvent& event)>;

}  // namespace shell
