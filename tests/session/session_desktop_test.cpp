// The recording session with the real capture helper in the real desktop
// (the GTK shell on the test X server, PulseAudio): the pages' commands
// through the dispatcher, the recording bar and frame as the X server sees
// them, pause, resume, stop into a finished library item, restart, discard,
// a helper that is missing or killed, and two starts at once.
//
// The shell's loop runs on the process's main thread, as in the program; the
// tests run on a thread of their own and talk to the program as its pages
// and the user do.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "../base/temp_folder.h"
#include "base/child_process.h"
#include "commands/invoke.h"
#include "library/recovery.h"
#include "recorder/broken_pipe_signal.h"
#include "recorder/display_geometry.h"
#include "recorder/helper_path.h"
#include "recorder/shell_monitor_source.h"
#include "session/rec_state.h"
#include "shell/linux/gtk_shell.h"
#include "shell/main_thread.h"
#include "shell/shell.h"
#include "state/app.h"
#include "state/app_state.h"
#include "ui/window_level.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Borrowed pointer: main owns the shell, sets this before the test thread starts and joins that
// thread before the shell is destroyed, so every test can use it without a check.
shell::Shell* g_desktop = nullptr;

// Polls from the test thread while the main thread runs the shell's loop. The condition is tried
// before the deadline is looked at, so it runs at least once, and a slow condition can overrun the
// timeout by its own length.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The X server as a window manager's client sees it.
class XView {
 public:
  // A connection of its own, apart from the shell's, so the tests see what the server holds and
  // not what the toolkit believes. It is null when no server answers; the methods below need it
  // non-null.
  XView() : d_(XOpenDisplay(nullptr)) {}
  ~XView() {
    if (d_) XCloseDisplay(d_);
  }
  Display* display() const { return d_; }

  // The managed client window titled `title`, or 0.
  Window find(const std::string& title) {
    // The window manager keeps this list on the root window, so a window it does not manage is not
    // found. With equal titles the first in the list wins.
    for (Window w : atoms_of_window(DefaultRootWindow(d_), "_NET_CLIENT_LIST"))
      if (name(w) == title) return w;
    return 0;
  }
  std::vector<std::string> state(Window w) {
    std::vector<std::string> out;
    // The property holds atoms; each is turned into its name so that tests can compare text. Xlib
    // allocates the name, hence the XFree for each one.
    for (Window a : atoms_of_window(w, "_NET_WM_STATE")) {
      char* text = XGetAtomName(d_, a);
      out.emplace_back(text ? text : "");
      if (text) XFree(text);
    }
    return out;
  }
  std::string window_type(Window w) {
    // A window may list several types in order of preference; the first is the one reported.
    const auto types = atoms_of_window(w, "_NET_WM_WINDOW_TYPE");
    if (types.empty()) return "";
    char* text = XGetAtomName(d_, types[0]);
    std::string out = text ? text : "";
    if (text) XFree(text);
    return out;
  }
  // True when `upper` is above `lower` in the window manager's stacking order.
  bool stacked_above(Window upper, Window lower) {
    const auto order = atoms_of_window(DefaultRootWindow(d_), "_NET_CLIENT_LIST_STACKING");  // bottom to top
    // Both iterators point into the same vector, so the later one is the higher window. The checks
    // against end() matter: a missing `upper` would otherwise compare as above everything.
    const auto u = std::find(order.begin(), order.end(), upper), l = std::find(order.begin(), order.end(), lower);
    return u != order.end() && l != order.end() && u > l;
  }
  // These are plain numbers (left, right, top, bottom), not atoms; the reader takes any 32-bit
  // property. A window without the property gives an empty list, which differs from four zeros.
  std::vector<unsigned long> frame_extents(Window w) { return atoms_of_window(w, "_NET_FRAME_EXTENTS"); }
  bool on_all_desktops(Window w) {
    const auto desktop = atoms_of_window(w, "_NET_WM_DESKTOP");
    // All 32 bits set is the desktop number for "all desktops". The mask makes the comparison hold
    // whether or not the value was sign-extended into a 64-bit long.
    return !desktop.empty() && (desktop[0] & 0xFFFFFFFFul) == 0xFFFFFFFFul;  // read as a C long
  }
  // x, y on the root window, width, height.
  std::array<int, 4> geometry(Window w) {
    // The attributes give x and y relative to the parent, which may be a window manager's frame.
    // Only the size is taken from them; the position comes from translating the window's own
    // corner to root coordinates.
    XWindowAttributes a{};
    XGetWindowAttributes(d_, w, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }
  std::vector<XRectangle> shape(Window w, int kind) {
    int count = 0, ordering = 0;
    // An empty result means an empty region: for ShapeInput, no click reaches the window. A window
    // whose shape was not set reports one rectangle covering it, so "unshaped" and "empty" stay
    // distinct.
    XRectangle* r = XShapeGetRectangles(d_, w, kind, &count, &ordering);
    std::vector<XRectangle> out(r, r + count);
    if (r) XFree(r);
    return out;
  }
  bool has_focus(Window w) {
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(d_, &focused, &revert);
    // The focus may sit on a child of the managed window, so the walk goes from the focused window
    // up through its parents and succeeds if it meets `w` before the root.
    for (Window f = focused; f && f != DefaultRootWindow(d_);) {
      if (f == w) return true;
      Window root, parent, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(d_, f, &root, &parent, &children, &n)) break;
      // XQueryTree allocates the list of children even though only the parent is wanted here.
      if (children) XFree(children);
      f = parent;
    }
    return false;
  }

 private:
  // Reads a property of any type as long as its format is 32: atoms, window ids and plain numbers
  // alike. An absent property or another format gives an empty list. At most 4096 items are read.
  std::vector<unsigned long> atoms_of_window(Window w, const char* property) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, property, False), 0, 4096, False, AnyPropertyType, &type, &format, &n,
                           &after, &data) == Success &&
        data && format == 32) {
      // Xlib delivers such items as C longs, 8 bytes each on 64-bit Linux, so reading them as
      // 32-bit integers would interleave zeros with the values.
      auto* values = reinterpret_cast<unsigned long*>(data);  // format 32 is C long
      out.assign(values, values + n);
    }
    if (data) XFree(data);
    return out;
  }
  // Asks for the UTF-8 title first, because the titles looked for are Chinese. The length of 1024
  // counts 4-byte units, so up to 4096 bytes of title are read.
  std::string name(Window w) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d_, "UTF8_STRING", False), &type, &format, &n, &after, &data) == Success &&
        data)
      out.assign(reinterpret_cast<char*>(data), n);
    if (data) XFree(data);
    if (out.empty()) {  // an Xt client names itself by WM_NAME only
      char* old = nullptr;
      if (XFetchName(d_, w, &old) && old) out = old;
      if (old) XFree(old);
    }
    return out;
  }
  Display* d_;
};

// Each test gets its own folder, state and app but shares the one desktop, so whatever a test
// leaves on the desktop must be cleared by the destructor. The members at the end depend on their
// order: the state uses the folder and the app uses the state, and destruction runs the other way
// round.
class SessionDesktop : public ::testing::Test {
 protected:
  SessionDesktop() {
    // The members are already built when this body runs, so the app installed here is complete.
    state::install_app(app);
    *recorder::lock_geometry_cache() = {};
  }
  ~SessionDesktop() override {
    {
      // A failed ASSERT leaves a test in mid-recording, so a helper that still runs is cancelled
      // here. The block ends before the wait below, so the session lock is not held while other
      // threads bring the phase to idle.
      auto s = state->session.lock();
      if (s->control) (void)s->control->cancel();
    }
    // The result is not used: after 30 s the clean-up goes on whatever the phase is.
    eventually([&] { return phase() == session::RecPhase::idle; }, 30s);
    // The windows live in the shared desktop and would be found by title in the next test. They go
    // while this test's app is still installed.
    for (const std::string& label : g_desktop->windows().labels()) (void)g_desktop->windows().destroy(label);
    state::install_app(nullptr);
  }

  // A command as a page calls it: through the dispatcher on the main thread.
  json call(const std::string& command, const json& body = json::object()) {
    // Shared, because this function can give up after 30 s while the main thread still holds the
    // resolver; a late answer then sets a promise that still exists.
    auto answer = std::make_shared<std::promise<shell::IpcAnswer>>();
    shell::IpcCall c;
    c.command = command;
    c.window_label = "main";
    c.body = body.dump();
    // The handler runs in the shell's loop while this thread blocks on the future. Calling this
    // function on the main thread would make it wait for itself until the time-out.
    shell::run_on_main([c = std::move(c), answer]() mutable {
      shell::IpcResolver resolver([answer](shell::IpcAnswer a) { answer->set_value(std::move(a)); });
      if (!commands::invoke_handler(std::move(c), resolver)) resolver.reject("not handled");
    });
    auto future = answer->get_future();
    // A time-out, a refusal and a result all come back as JSON, so a test can compare them
    // directly: a failure is {"rejected": text}, and a command that answers "null" equals
    // json(nullptr).
    if (future.wait_for(30s) != std::future_status::ready) return json{{"rejected", "time-out"}};
    const shell::IpcAnswer a = future.get();
    if (a.kind == shell::IpcAnswer::Kind::rejection) return json{{"rejected", a.body}};
    return json::parse(a.body);
  }

  json begin(const json& rect = nullptr) {
    // Without `rect` the request has no such key at all, and the whole display is recorded. The
    // monitor id is that of the single-display server; the second-display test builds its own
    // request.
    json req = {{"monitorId", "screen@0,0"}, {"fps", 30}, {"quality", "medium"}, {"format", "mp4"},
                {"systemAudio", true}, {"microphone", true}, {"showCursor", true}};
    if (!rect.is_null()) req["rect"] = rect;
    return call("begin_recording", {{"req", req}});
  }

  session::RecPhase phase() { return session::current_phase(*state); }
  // Samples the phase every 20 ms, so a phase that lasts less than that can be missed. Wait for
  // phases that stay until the next command.
  bool reaches(session::RecPhase wanted, std::chrono::milliseconds timeout = 15s) {
    return eventually([&] { return phase() == wanted; }, timeout);
  }
  std::vector<fs::path> raw_files() {
    std::vector<fs::path> out;
    // With the error code a folder that does not exist yet counts as empty instead of throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(state->data_dir / "raw", ec)) out.push_back(e.path());
    return out;
  }
  std::size_t library_size() { return state->recordings.lock()->items.size(); }

  // Seconds of the movie as ffprobe reads them; negative when it cannot.
  static double probe_duration(const std::string& path) {
    // The csv form without its prefix prints the bare number, which stod reads up to the line end.
    // An unfinished file may give "N/A" or nothing; stod throws on both and the answer is -1, so
    // callers can poll with `> 0.5`.
    auto out = base::run_process({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    if (!out || !out->status.success()) return -1;
    try {
      return std::stod(out->out);
    } catch (...) {
      return -1;
    }
  }

  TempFolder dir;
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>(
      dir / "settings.json", dir / "data", state::default_settings(), std::vector<library::RecordingItem>{});
  std::shared_ptr<state::App> app = std::make_shared<state::App>(state, g_desktop);
};

TEST_F(SessionDesktop, TheBarAndFrameAreFloatingUnfocusedWindowsAroundTheRegion) {
  ASSERT_EQ(call("get_monitors")[0]["id"], "screen@0,0");
  state->user_settings.write()->show_border = true;
  // The expected geometry follows from this region. Bar: x = 200 + (640 - 300) / 2 = 370, y = 150
  // + 360 + 10 = 520. Frame: 4 more on each side, so 200 - 4 = 196, 150 - 4 = 146, 640 + 8 = 648
  // and 360 + 8 = 368.
  ASSERT_EQ(begin({{"x", 200}, {"y", 150}, {"width", 640}, {"height", 360}}), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::recording));

  XView x;
  ASSERT_TRUE(x.display());
  Window bar = 0, frame = 0;
  ASSERT_TRUE(eventually([&] {
    bar = x.find("Ombrel - 录制中");
    frame = x.find("Ombrel - 录制范围");
    // The widths are part of the condition because a window can be listed before it has taken its
    // final size.
    return bar && frame && x.geometry(bar)[2] == 300 && x.geometry(frame)[2] == 648;
  }));
  // Centred below the region; the frame 4 points around it.
  EXPECT_EQ(x.geometry(bar), (std::array<int, 4>{370, 520, 300, 64}));
  EXPECT_EQ(x.geometry(frame), (std::array<int, 4>{196, 146, 648, 368}));
  for (Window w : {bar, frame}) {
    const auto st = x.state(w);
    for (const char* wanted : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
      EXPECT_NE(std::find(st.begin(), st.end(), wanted), st.end()) << wanted;
    // Sticky: on every desktop (the window manager may say so by the state
    // or by the desktop number "all").
    EXPECT_TRUE(eventually([&] {
      // Read afresh in each round; `st` above is a snapshot and would not show a state set later.
      const auto now = x.state(w);
      return std::find(now.begin(), now.end(), "_NET_WM_STATE_STICKY") != now.end() || x.on_all_desktops(w);
    }));
    EXPECT_EQ(x.window_type(w), "_NET_WM_WINDOW_TYPE_UTILITY");
    EXPECT_EQ(x.frame_extents(w), (std::vector<unsigned long>{0, 0, 0, 0}));  // undecorated
    EXPECT_FALSE(x.has_focus(w));
  }
  // Clicks pass through the frame; without a compositor only its ring is there.
  EXPECT_TRUE(x.shape(frame, ShapeInput).empty());
  // (The shape follows the window's layout, which may come a moment later.)
  auto ring_area = [&] {
    long area = 0;
    // The server returns rectangles that do not overlap, so their areas add up to the area of the
    // shape however it is split.
    for (const XRectangle& r : x.shape(frame, ShapeBounding)) area += long(r.width) * r.height;
    return area;
  };
  // 648 × 368 = 238464 less 640 × 360 = 230400 leaves 8064, the area of a ring 4 wide.
  EXPECT_TRUE(eventually([&] { return ring_area() == 648L * 368 - 640L * 360; })) << ring_area();
  EXPECT_EQ(x.shape(bar, ShapeInput).size(), 1u);  // the bar takes clicks

  // Ordering a visible window to the front raises it, without the focus.
  for (const char* label : {"recbar", "border", "recbar"}) {
    // The alternation is what tests the raise: whichever window starts on top, the second and
    // third rounds each need the order to change, so a call that did nothing would fail.
    ui::order_front(*app, label);
    const Window top = std::string(label) == "recbar" ? bar : frame;
    EXPECT_TRUE(eventually([&] { return x.stacked_above(top, top == bar ? frame : bar); })) << label;
    EXPECT_FALSE(x.has_focus(top));
  }

  ASSERT_EQ(call("cancel_recording"), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::idle));
  // Polled apart from the phase, since the windows may leave the server a moment after the session
  // is idle.
  EXPECT_TRUE(eventually([&] { return !x.find("Ombrel - 录制中") && !x.find("Ombrel - 录制范围"); }));
}

// With a compositor the frame keeps its whole rectangle: its middle is the
// page's transparent part. (A case of its own: the compositor stays with the
// desktop.)
TEST_F(SessionDesktop, WithACompositorTheFrameIsNotCutToARing) {
  base::SpawnOptions compositor;
  compositor.argv = {"xcompmgr"};
  // Nothing here reads the compositor's output, so no pipes are made for it.
  compositor.pipe_stdout = compositor.pipe_stderr = false;
  auto running = base::ChildProcess::spawn(compositor);
  ASSERT_TRUE(running);
  XView x;
  // A compositor for screen 0 announces itself by owning this selection. Recording starts only
  // after it has an owner; otherwise the frame might be made as if there were none.
  const Atom selection = XInternAtom(x.display(), "_NET_WM_CM_S0", False);
  ASSERT_TRUE(eventually([&] { return XGetSelectionOwner(x.display(), selection) != 0; }));

  state->user_settings.write()->show_border = true;
  ASSERT_EQ(begin({{"x", 200}, {"y", 150}, {"width", 640}, {"height", 360}}), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::recording));
  Window frame = 0;
  ASSERT_TRUE(eventually([&] { return (frame = x.find("Ombrel - 录制范围")) && x.geometry(frame)[2] == 648; }));
  // A fixed wait, not a poll: an unshaped window reports one full rectangle from the start, so a
  // poll would pass at once and miss a ring cut a moment later.
  std::this_thread::sleep_for(300ms);  // past the window's layout
  const auto bounding = x.shape(frame, ShapeBounding);
  ASSERT_EQ(bounding.size(), 1u);
  EXPECT_EQ(bounding[0].width, 648);
  EXPECT_EQ(bounding[0].height, 368);
  EXPECT_TRUE(x.shape(frame, ShapeInput).empty());
  ASSERT_EQ(call("cancel_recording"), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::idle));
}

// The bar's page gets the very click that lands on it while another
// application has the focus: a button works at once.
TEST_F(SessionDesktop, TheBarTakesTheFirstClick) {
  base::SpawnOptions other;
  other.argv = {"xlogo", "-geometry", "300x200+100+100"};
  other.pipe_stdout = other.pipe_stderr = false;
  auto logo = base::ChildProcess::spawn(other);
  ASSERT_TRUE(logo);
  XView x;
  Window logo_window = 0;
  // Found through the WM_NAME fallback of XView, as this client sets no UTF-8 title.
  ASSERT_TRUE(eventually([&] { return (logo_window = x.find("xlogo")) != 0; }));
  // With --sync the tool returns once the window is active, so the focus is known to be elsewhere
  // before the bar appears.
  ASSERT_TRUE(base::run_process({"xdotool", "windowactivate", "--sync", std::to_string(logo_window)}));

  ASSERT_EQ(begin(), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::recording));
  // The page's view is reachable only through the GTK shell's own type, not through the general
  // interface.
  auto* gtk = dynamic_cast<shell::gtk::GtkShell*>(g_desktop);
  ASSERT_TRUE(gtk);
  // The pause button's centre in the bar, once the page shows it. The click
  // is the page's only way to pause: a second pause from the press would race
  // the button's own, which resumes once the bar shows the pause.
  static std::atomic<bool> answered{false};
  // Static because the script's callback is a plain C function without captures, and because it
  // may still run after a round has timed out. The main thread writes the text before it sets
  // `answered`; the test thread reads it only after seeing the flag.
  static std::string centre;
  Window bar = 0;
  // The whole display is recorded here, so the bar sits near its bottom edge: 988 + 64 = 1052,
  // which is 28 above 1080. Waiting for that y keeps the click from being aimed at a position the
  // bar then leaves.
  ASSERT_TRUE(eventually([&] { return (bar = x.find("Ombrel - 录制中")) && x.geometry(bar)[1] == 988; }));
  EXPECT_FALSE(x.has_focus(bar));
  ASSERT_TRUE(eventually([&] {
    // Cleared before the script is asked for, or the answer of an earlier round would count for
    // this one.
    answered = false;
    const bool asked = shell::run_on_main_wait_for(
                           [&] {
                             shell::gtk::WebWindow* w = gtk->gtk_windows().find("recbar");
                             // The page is not ready yet: false ends this round and the outer wait
                             // tries again.
                             if (!w || !w->page_loaded) return false;
                             const char* script =
                                 "(() => { const b = document.querySelector('button[aria-label=\"暂停\"]');"
                                 " if (!b) return ''; const r = b.getBoundingClientRect();"
                                 " return Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2); })()";
                             // Only starts the script; the callback comes later from the same main
                             // loop. That is why the posted function returns at once and the test
                             // thread waits for `answered` instead.
                             webkit_web_view_evaluate_javascript(
                                 w->view, script, -1, nullptr, nullptr, nullptr,
                                 [](GObject* view, GAsyncResult* result, gpointer) {
                                   GError* error = nullptr;
                                   // Emptied first, so a script that fails leaves no old position
                                   // behind, and the empty text leads to another round.
                                   centre.clear();
                                   if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view),
                                                                                                result, &error)) {
                                     if (jsc_value_is_string(v)) {
                                       char* text = jsc_value_to_string(v);
                                       centre = text;
                                       g_free(text);
                                     }
                                     g_object_unref(v);
                                   }
                                   if (error) g_error_free(error);
                                   answered = true;
                                 },
                                 nullptr);
                             return true;
                           },
                           5s)
                           .value_or(false);
    // The script returns an empty text while the button is not in the page, which also means
    // another round.
    return asked && eventually([&] { return answered.load(); }, 5s) && !centre.empty();
  }));
  int cx = 0, cy = 0;
  ASSERT_EQ(std::sscanf(centre.c_str(), "%d %d", &cx, &cy), 2) << centre;
  // The bar has no decorations, so the page's origin is the window's corner. At scale 1 the page
  // position is simply added: a centre of "40 32" in a bar at (810, 988) is clicked at (850,
  // 1020).
  const auto at = x.geometry(bar);
  ASSERT_TRUE(base::run_process(
      {"xdotool", "mousemove", std::to_string(at[0] + cx), std::to_string(at[1] + cy), "click", "1"}));
  EXPECT_TRUE(reaches(session::RecPhase::paused));
  ASSERT_EQ(call("cancel_recording"), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::idle));
}

// Run in the two-monitor desktop (DUMMY1, 1280 × 720, right of DUMMY0).
TEST_F(SessionDesktop, OnASecondDisplayTheBarSitsOnThatDisplay) {
  const json monitors = call("get_monitors");
  if (monitors.size() < 2) GTEST_SKIP() << "one display only";
  ASSERT_EQ(monitors[1]["id"], "DUMMY1@1920,0");
  // The region is relative to its display, while the windows are placed on the root window, hence
  // the 1920 added in the checks below.
  json req = {{"monitorId", "DUMMY1@1920,0"}, {"rect", {{"x", 100}, {"y", 100}, {"width", 400}, {"height", 300}}},
              {"fps", 30}, {"quality", "medium"}, {"format", "mp4"}, {"systemAudio", false}, {"microphone", false},
              {"showCursor", true}};
  state->user_settings.write()->show_border = true;
  ASSERT_EQ(call("begin_recording", {{"req", req}}), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::recording));
  XView x;
  Window bar = 0, frame = 0;
  ASSERT_TRUE(eventually([&] {
    bar = x.find("Ombrel - 录制中");
    frame = x.find("Ombrel - 录制范围");
    // Requires both windows to be on the second display, in case they are first listed at another
    // position.
    return bar && frame && x.geometry(bar)[0] >= 1920 && x.geometry(frame)[0] >= 1920;
  }));
  // x = 1920 + 100 + (400 - 300) / 2 and y = 100 + 300 + 10. The frame again starts 4 before the
  // region and is 8 larger each way.
  EXPECT_EQ(x.geometry(bar), (std::array<int, 4>{1920 + 150, 410, 300, 64}));
  EXPECT_EQ(x.geometry(frame), (std::array<int, 4>{1920 + 96, 96, 408, 308}));
  ASSERT_EQ(call("stop_recording"), json(nullptr));
  // A longer limit than for a cancel, because the movie is finished before the session is idle.
  ASSERT_TRUE(reaches(session::RecPhase::idle, 60s));
  ASSERT_EQ(library_size(), 1u);
  // Copied out, so the library lock is not held during the checks.
  const library::RecordingItem item = state->recordings.lock()->items.front();
  EXPECT_EQ(item.width, 400u);
  EXPECT_EQ(item.height, 300u);
}

TEST_F(SessionDesktop, PauseResumeStopGivesAFinishedItemWithoutThePause) {
  ASSERT_EQ(begin(), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::recording));
  // Taken once recording is confirmed, so the start-up time is not counted in the wall time.
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(call("pause_recording"), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::paused));
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(call("resume_recording"), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::recording));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(call("recording_status")["phase"], "recording");
  ASSERT_EQ(call("stop_recording"), json(nullptr));
  // Measured before the wait for idle; the time spent finishing the movie would otherwise widen
  // the limit below and let a movie with the pause in it pass.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(reaches(session::RecPhase::idle, 60s));
  ASSERT_EQ(library_size(), 1u);
  const library::RecordingItem item = state->recordings.lock()->items.front();
  EXPECT_EQ(item.width, 1920u);
  EXPECT_EQ(item.height, 1080u);
  const double probed = probe_duration(item.output);
  ASSERT_GT(probed, 0) << item.output;
  // About the 3 s recorded, never the 4.5 s that passed.
  EXPECT_LT(probed, wall - 1.0);
  // More than one 1.5 s stretch can give, so both the part before the pause and the part after it
  // must be in the movie.
  EXPECT_GT(probed, 2.0);
  EXPECT_TRUE(raw_files().empty());
}

TEST_F(SessionDesktop, RestartGivesANewRecordingAndDiscardLeavesNothing) {
  ASSERT_EQ(begin(), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::recording));
  std::string first;
  {
    auto s = state->session.lock();
    // The record exists here because the recording phase was just reached; the block gives the
    // lock back before the sleep.
    first = s->session_record->recording_id;
  }
  std::this_thread::sleep_for(700ms);
  ASSERT_EQ(call("restart_recording"), json(nullptr));
  std::string second;
  ASSERT_TRUE(eventually([&] {
    auto s = state->session.lock();
    // The phase alone would not do: just after the restart the first session may still show as
    // recording. Only a different id proves the new one, and between the two there may be no
    // record at all.
    if (!s->session_record || s->session_record->recording_id == first || s->phase != session::RecPhase::recording)
      return false;
    second = s->session_record->recording_id;
    return true;
  }));
  std::this_thread::sleep_for(1200ms);
  ASSERT_EQ(call("stop_recording"), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::idle, 60s));
  ASSERT_EQ(library_size(), 1u);
  // One item, and it is the second recording: the restarted one did not reach the library.
  EXPECT_EQ(state->recordings.lock()->items.front().id, second);
  EXPECT_GT(probe_duration(state->recordings.lock()->items.front().output), 0.5);
  EXPECT_TRUE(raw_files().empty());  // the cancelled first one is gone too

  // Discarding leaves nothing behind.
  ASSERT_EQ(begin(), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::recording));
  std::this_thread::sleep_for(700ms);
  ASSERT_EQ(call("cancel_recording"), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::idle));
  // The file's removal may follow the idle phase, so it is given its own wait.
  EXPECT_TRUE(eventually([&] { return raw_files().empty(); }, 10s));
  EXPECT_EQ(library_size(), 1u);
  EXPECT_EQ(call("stop_recording"), (json{{"rejected", "当前没有在录制"}}));
}

TEST_F(SessionDesktop, AMissingHelperIsRefusedAndTwoStartsAtOnceRunOneHelper) {
  // The displays are known (with the helper's ids) before the helper goes.
  ASSERT_FALSE(call("get_monitors")[0]["displayId"].is_null());
  {
    // Points the helper path at a file that does not exist, for this block only; the two starts
    // below need the real helper again.
    ScopedEnv missing(recorder::helper_override_variable, (dir / "no-helper").c_str());
    EXPECT_EQ(begin(), (json{{"rejected", "无法启动录制助手"}}));
    EXPECT_EQ(phase(), session::RecPhase::idle);
  }
  std::vector<std::future<json>> calls;
  // Each start blocks in call() on its own thread, so both requests can be pending before either
  // is answered.
  for (int i = 0; i < 2; ++i) calls.push_back(std::async(std::launch::async, [&] { return begin(); }));
  std::vector<json> answers;
  for (auto& c : calls) answers.push_back(c.get());
  // Either start may win, so the answers are sorted by their text: "null" comes before "{", which
  // puts the accepted one first.
  std::sort(answers.begin(), answers.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
  EXPECT_EQ(answers, (std::vector<json>{json(nullptr), json{{"rejected", "正在录制中"}}}));
  ASSERT_TRUE(reaches(session::RecPhase::recording));
  // The refused start left no raw file of its own.
  EXPECT_EQ(raw_files().size(), 1u);
  ASSERT_EQ(call("cancel_recording"), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::idle));
}

TEST_F(SessionDesktop, AKilledHelperIsOneCrashAndRecoveryFinishesItsMovie) {
  ASSERT_EQ(begin(), json(nullptr));
  ASSERT_TRUE(reaches(session::RecPhase::recording));
  // Past the first fragment on disk.
  ASSERT_TRUE(eventually([&] {
    // Killing the helper before its file can be read as a movie would leave recovery nothing to
    // finish.
    const auto raw = raw_files();
    return raw.size() == 1 && probe_duration(raw[0].string()) > 0.5;
  }));
  // Limited to children of this process, so a helper started by another program is not hit; -f
  // matches the whole command line.
  const auto pids = base::run_process({"pgrep", "-f", "-P", std::to_string(::getpid()), "qelvar-capture"});
  ASSERT_TRUE(pids && pids->status.success());
  const pid_t pid = std::stoi(pids->out);
  // SIGKILL cannot be caught, so the helper has no chance to report an end or to close its file.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(reaches(session::RecPhase::idle));
  // The dead helper's control is dropped, so a later stop or cancel has nothing stale to talk to.
  EXPECT_FALSE(state->session.lock()->control);
  const auto raw = raw_files();
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_GT(fs::file_size(raw[0]), 0u);
  // Recovery finishes what the fragments hold into a playable item.
  EXPECT_EQ(library::recover_recordings_task(app), 1u);
  ASSERT_EQ(library_size(), 1u);
  EXPECT_GT(probe_duration(state->recordings.lock()->items.front().output), 0.5);
  EXPECT_TRUE(raw_files().empty());
}

}  // namespace

// Sets the shell up once for all tests, then splits the work: the tests get a thread and the main
// thread keeps the loop. RUN_ALL_TESTS must not run here, since call() waits for work that only
// this loop does.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  recorder::ignore_broken_pipe_signal();
  shell::ShellOptions options;
  options.app_id = "com.qelvar.recorder.session-test";
  options.program_name = "qelvar-test";
  auto made = shell::create_shell(options);
  if (!made) {
    std::fprintf(stderr, "no desktop: %s\n", made.error().c_str());
    return 1;
  }
  std::unique_ptr<shell::Shell> desktop = std::move(made).value();
  // Set, like the monitor source and the command handler below, before the test thread starts, as
  // the tests use all three without waiting for them.
  g_desktop = desktop.get();
  recorder::install_monitor_source(std::make_shared<recorder::ShellMonitorSource>(desktop->monitors()));
  desktop->set_ipc_handler(commands::invoke_handler);
  int result = 1;
  std::thread tests([&] {
    result = RUN_ALL_TESTS();
    // Ends the loop, which lets run() below return.
    desktop->quit(0);
  });
  desktop->run();
  // The join comes before `result` is read and before the desktop goes, so the value is final and
  // no test still uses the shell.
  tests.join();
  // The source was built on the desktop's monitors, so it is taken out while the desktop still
  // exists; the desktop itself goes when main returns.
  recorder::install_monitor_source(nullptr);
  return result;
}
