#pragma once
// The connection to the X server and the trapping of Xlib errors.
//
// Xlib's defaults end the process: a protocol error (BadWindow when a window
// vanishes while it is read, BadMatch, ...) prints and exits, and so does a
// lost connection. Opening a display through XDisplay::open installs
// process-wide handlers instead:
//   - protocol errors are recorded in the innermost ErrorTrap of that display
//     (and dropped when no trap is active); they never end the process;
//   - a lost connection marks the XDisplay as lost (XSetIOErrorExitHandler,
//     libX11 1.8): the call that noticed it returns with a failure value, every
//     later request on the connection fails at once, and lost() tells the
//     caller. The process is not exited.
// Nothing else in the process may call XSetErrorHandler or XSetIOErrorHandler.
//
// Threads: an XDisplay and its Display* are used by one thread at a time; a
// thread that works in parallel opens a connection of its own. lost() may be
// read from any thread. ErrorTrap objects live on the stack of the thread that
// makes the requests; traps of different displays on different threads are
// independent (the handler's registry is behind a lock).
#include <X11/Xlib.h>

#include <memory>

namespace x11 {

class XDisplay {
 public:
  // Opens `name` (nullptr: $DISPLAY). Empty when no X server answers.
  static std::unique_ptr<XDisplay> open(const char* name = nullptr);
  ~XDisplay();  // XCloseDisplay
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  Display* get() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  int screen() const { return DefaultScreen(display_); }

  // True once the connection to the server was lost.
  bool lost() const;

 private:
  explicit XDisplay(Display* display);
  Display* display_;
};

// True when `display` was opened by XDisplay::open and its connection is lost.
// For code that holds only the Display*.
bool connection_lost(Display* display);

// Records the protocol errors of the requests made on one display while the
// trap lives. Traps nest; an error goes to the innermost one of its display
// that was open when its request was made. A trap must not outlive the
// connection it watches.
//
// Ending a trap costs no round trip: errors of its requests that arrive
// later (a request without a reply whose result nobody asked for) are known
// by their request numbers and dropped, never charged to another trap. Where
// an error must be seen, ask `sync_failed()`; a request with a reply carries
// its error back itself, so `failed()` right after it needs no round trip.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();  // stops recording; errors of its requests that come later are dropped
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Round-trips to the server so that every error of the requests made so far
  // has arrived, then tells whether any error was recorded (a lost connection
  // counts as an error).
  bool sync_failed();
  // What was recorded so far, without a round trip. error_code() is the code
  // of the first error (BadWindow, ...), 0 when none.
  bool failed() const;
  int error_code() const { return first_error_; }
  // Forgets what was recorded.
  void clear();

 private:
  friend struct ErrorTrapRegistry;
  Display* display_;
  unsigned long first_serial_;  // the first request made under this trap
  int first_error_ = 0;
  unsigned count_ = 0;
};

}  // namespace x11
