#include "x11/x_display.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace x11 {

// The process-wide bookkeeping behind the Xlib handlers: which displays we
// opened (and whether each is lost) and the stack of active traps.
struct ErrorTrapRegistry {
  struct Opened {
    Display* display;
    std::atomic<bool>* lost;
  };
  std::mutex mutex;
  std::vector<Opened> opened;
  std::vector<ErrorTrap*> traps;  // innermost last

  static ErrorTrapRegistry& get() {
    static ErrorTrapRegistry registry;
    return registry;
  }

  // Called by Xlib with the display lock held: no Xlib call in here.
  static int on_error(Display* display, XErrorEvent* event) {
    auto& r = get();
    std::lock_guard lock(r.mutex);
    for (auto it = r.traps.rbegin(); it != r.traps.rend(); ++it) {
      if ((*it)->display_ != display) continue;
      if ((*it)->count_++ == 0) (*it)->first_error_ = event->error_code;
      break;
    }
    return 0;
  }

  static int on_io_error(Display*) { return 0; }

  static void on_io_exit(Display* display, void*) {
    auto& r = get();
    std::lock_guard lock(r.mutex);
    for (auto& o : r.opened)
      if (o.display == display) o.lost->store(true);
  }

  bool lost(Display* display) {
    std::lock_guard lock(mutex);
    for (auto& o : opened)
      if (o.display == display) return o.lost->load();
    return false;
  }
};

namespace {

// One flag per opened display; they live as long as the process, so that a
// late handler call never touches freed memory.
std::atomic<bool>* new_lost_flag() {
  static std::mutex mutex;
  static std::vector<std::unique_ptr<std::atomic<bool>>> flags;
  std::lock_guard lock(mutex);
  flags.push_back(std::make_unique<std::atomic<bool>>(false));
  return flags.back().get();
}

void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(&ErrorTrapRegistry::on_error);
    XSetIOErrorHandler(&ErrorTrapRegistry::on_io_error);
  });
}

}  // namespace

std::unique_ptr<XDisplay> XDisplay::open(const char* name) {
  install_handlers();
  Display* display = XOpenDisplay(name);
  if (!display) return nullptr;
  return std::unique_ptr<XDisplay>(new XDisplay(display));
}

XDisplay::XDisplay(Display* display) : display_(display) {
  auto& r = ErrorTrapRegistry::get();
  {
    std::lock_guard lock(r.mutex);
    r.opened.push_back({display_, new_lost_flag()});
  }
  XSetIOErrorExitHandler(display_, &ErrorTrapRegistry::on_io_exit, nullptr);
}

XDisplay::~XDisplay() {
  XCloseDisplay(display_);
  auto& r = ErrorTrapRegistry::get();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.opened, [&](const auto& o) { return o.display == display_; });
}

bool XDisplay::lost() const { return ErrorTrapRegistry::get().lost(display_); }

bool connection_lost(Display* display) { return ErrorTrapRegistry::get().lost(display); }

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
  auto& r = ErrorTrapRegistry::get();
  std::lock_guard lock(r.mutex);
  r.traps.push_back(this);
}

ErrorTrap::~ErrorTrap() {
  if (!connection_lost(display_)) XSync(display_, False);
  auto& r = ErrorTrapRegistry::get();
  std::lock_guard lock(r.mutex);
  std::erase(r.traps, this);
}

bool ErrorTrap::sync_failed() {
  if (!connection_lost(display_)) XSync(display_, False);
  return failed();
}

bool ErrorTrap::failed() const {
  if (connection_lost(display_)) return true;
  auto& r = ErrorTrapRegistry::get();
  std::lock_guard lock(r.mutex);
  return count_ != 0;
}

void ErrorTrap::clear() {
  auto& r = ErrorTrapRegistry::get();
  std::lock_guard lock(r.mutex);
  count_ = 0;
  first_error_ = 0;
}

}  // namespace x11
