// The real program in the test desktop: it starts, logs its start line,
// shows its main window, keeps running when the window is closed, hands a
// second launch over, and ends with code 0 on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "../base/temp_folder.h"
#include "base/build_info.h"
#include "base/child_process.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

const std::string program = std::string(OMBREL_BIN_DIR) + "/qelvar";

std::filesystem::path log_file() {
  const char* state_home = std::getenv("XDG_STATE_HOME");
  return std::filesystem::path(state_home ? state_home : "") / QELVAR_IDENTIFIER / "qelvar.log";
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// The desktop as a window manager's client sees it.
class Desktop {
 public:
  Desktop() : display_(XOpenDisplay(nullptr)) {}
  ~Desktop() {
    if (display_) XCloseDisplay(display_);
  }
  explicit operator bool() const { return display_ != nullptr; }

  // The managed top-level window titled `title`, or 0.
  Window find_client(const std::string& title) {
    for (const Window w : client_list())
      if (window_name(w) == title) return w;
    return 0;
  }
  bool viewable(Window w) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, w, &attributes)) return false;
    return attributes.map_state == IsViewable;
  }
  // Asks the window manager to close the window, as its close button does.
  void request_close(Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom("_NET_CLOSE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // from a pager or tool
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display_);
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  std::vector<Window> client_list() {
    std::vector<Window> out;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), atom("_NET_CLIENT_LIST"), 0, 4096, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
      const auto* windows = reinterpret_cast<const unsigned long*>(data);  // format 32 is C long
      out.assign(windows, windows + count);
    }
    if (data) XFree(data);
    return out;
  }

  std::string window_name(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display_, w, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type, &format,
                           &count, &after, &data) == Success &&
        data)
      name.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return name;
  }

  Display* display_;
};

std::unique_ptr<base::ChildProcess> start(std::vector<std::string> args) {
  base::SpawnOptions options;
  options.argv = std::move(args);
  options.pipe_stdout = false;
  options.pipe_stderr = false;
  std::string error;
  auto child = base::ChildProcess::spawn(options, &error);
  EXPECT_TRUE(child) << error;
  return child;
}

TEST(Program, StartsHandsOverASecondLaunchSurvivesClosingAndEndsOnSigterm) {
  Desktop desktop;
  ASSERT_TRUE(desktop) << "no X display";
  std::filesystem::remove(log_file());

  auto first = start({program});
  ASSERT_TRUE(first);
  const std::string start_line = std::string("[qelvar_lib][INFO] Ombrel ") + QELVAR_VERSION + " 启动";
  ASSERT_TRUE(wait_until([&] { return read_file(log_file()).find(start_line) != std::string::npos; }, 20s))
      << read_file(log_file());

  Window main = 0;
  ASSERT_TRUE(wait_until([&] { return (main = desktop.find_client("Ombrel")) != 0 && desktop.viewable(main); }, 20s));

  // Closing the main window only hides it.
  desktop.request_close(main);
  ASSERT_TRUE(wait_until([&] { return !desktop.viewable(main); }, 10s));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(first->try_wait()) << "the program ended when its window closed";

  // A second launch hands over, ends with 0 and brings the window back.
  std::string error;
  const auto second = base::run_process({program, "--autostart"}, &error);
  ASSERT_TRUE(second) << error;
  EXPECT_TRUE(second->status.success()) << second->status.describe();
  EXPECT_TRUE(wait_until([&] { return desktop.viewable(main); }, 10s));
  EXPECT_FALSE(first->try_wait());

  ASSERT_TRUE(first->kill(SIGTERM));
  const auto status = first->wait_for(15s);
  ASSERT_TRUE(status) << "still running after SIGTERM";
  EXPECT_TRUE(status->success()) << status->describe();
}

TEST(Program, ASelftestRunRecordsAndEndsWithSuccess) {
  auto child = start({program, "--selftest-record", "1"});
  ASSERT_TRUE(child);
  const auto status = child->wait_for(60s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(status->exited) << status->describe();
  EXPECT_EQ(status->code, 0);
}

}  // namespace
