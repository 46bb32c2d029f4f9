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
  // Requests made under a trap that has ended: their late errors are
  // dropped. Errors come in request order, so a range is forgotten once an
  // error of a later request has come.
  struct Ended {
    Display* display;
    unsigned long first, last;
  };
  std::mutex mutex;
  std::vector<Opened> opened;
  std::vector<ErrorTrap*> traps;  // innermost last
  std::vector<Ended> ended;

  static ErrorTrapRegistry& get() {
    static ErrorTrapRegistry registry;
    return registry;
  }

  // Called by Xlib with the display lock held: no Xlib call in here.
  static int on_error(Display* display, XErrorEvent* event) {
    auto& r = get();
    std::lock_guard lock(r.mutex);
    const unsigned long serial = event->serial;
    bool of_an_ended_trap = false;
    std::erase_if(r.ended, [&](const Ended& e) {
      if (e.display != display) return false;
      if (serial >= e.first && serial <= e.last) of_an_ended_trap = true;
      return e.last < serial;
    });
    if (of_an_ended_trap) return 0;
    for (auto it = r.traps.rbegin(); it != r.traps.rend(); ++it) {
      if ((*it)->display_ != display || serial < (*it)->first_serial_) continue;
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

ErrorTrap::ErrorTrap(Display* display) : display_(display), first_serial_(NextRequest(display)) {
  auto& r = ErrorTrapRegistry::get();
  std::lock_guard lock(r.mutex);
  r.traps.push_back(this);
}

ErrorTrap::~ErrorTrap() {
  // Requests whose answers have all come leave nothing to wait for.
  const unsigned long last = NextRequest(display_) - 1;
  const bool pending = last >= first_serial_ && LastKnownRequestProcessed(display_) < last && !connection_lost(display_);
  auto& r = ErrorTrapRegistry::get();
  std::lock_guard lock(r.mutex);
  const unsigned long answered = LastKnownRequestProcessed(display_);
  std::erase_if(r.ended, [&](const auto& e) { return e.display == display_ && e.last <= answered; });
  if (pending) r.ended.push_back({display_, first_serial_, last});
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
