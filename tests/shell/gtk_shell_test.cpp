// The GTK back end in a real X server: pages load from the packaged build with
// their security policy, calls travel page → shell → handler → page, events
// reach the pages in order, local files are served with ranges and scope,
// foreign pages are refused, and windows, the clipboard and dialogs work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "config/app_config.h"
#include "shell/linux/gtk_shell.h"
#include "shell/main_thread.h"

// Last: Xlib's macros (None, Bool, …) clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace shell::gtk {
namespace {

// Exercises a live GtkShell by running scripts inside its web views and comparing what the page
// got with what the shell holds. One shell is made for the whole suite and kept in g_shell; tests
// open their own windows, and TearDown clears handlers and windows but leaves the shell. The tests
// run on the thread that also turns the GTK main loop, so page work moves on only while a test
// pumps: pump_until does that, and page_eval, page_fetch and open are built on it. A check on
// something a page or a worker thread causes therefore needs a pump before it.
GtkShell* g_shell = nullptr;

// Turns the main loop until done() holds, or returns false at the deadline. done() can run twice
// in one round and may itself pump, as predicates that call page_eval do, so it must bear being
// repeated.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE keeps the call from blocking when no source is ready; otherwise an idle loop would
    // never get back to the deadline check.
    g_main_context_iteration(nullptr, FALSE);
    if (!done()) std::this_thread::sleep_for(1ms);
  }
  return true;
}

void pump_for(std::chrono::milliseconds d) {
  auto end = std::chrono::steady_clock::now() + d;
  // The extra second lets the predicate end the wait, not the time-out: for 50 ms, done() turns
  // true at 50 ms and the deadline lies at 1050 ms.
  pump_until([&] { return std::chrono::steady_clock::now() > end; }, d + 1s);
}

// Runs `body` (the body of an async function) in the page and hands back
// what it returned, as JSON.
json page_eval(WebKitWebView* view, const std::string& body, const char* world = nullptr) {
  struct State {
    bool done = false;
    json value;
    std::string error;
  };
  // Shared with the callback, which may come after a time-out.
  auto* state = new std::shared_ptr<State>(std::make_shared<State>());
  // Two references exist from here: this one for the caller and the heap-held one for the
  // callback. Whichever finishes last frees the State, so a callback after a time-out still writes
  // to live memory.
  std::shared_ptr<State> s = *state;
  // The wrapper lets the body use await and return at its top level. A body that ends without a
  // return yields undefined.
  std::string wrapped = "return (async () => {" + body + "})();";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, world, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes over the heap-held pointer, so it is freed whether the script succeeded or failed.
        std::unique_ptr<std::shared_ptr<State>> holder(static_cast<std::shared_ptr<State>*>(data));
        State* s = holder->get();
        GError* error = nullptr;
        // Gives null when the script throws or its promise is rejected; the message is then kept
        // for the caller's check.
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!v) {
          s->error = error ? error->message : "failed";
          g_clear_error(&error);
        } else {
          if (jsc_value_is_undefined(v)) {
            // A body run only for its effect, such as one that just registers a listener, reads as
            // JSON null.
            s->value = nullptr;
          } else {
            char* text = jsc_value_to_json(v, 0);
            s->value = json::parse(text ? text : "null");
            g_free(text);
          }
          g_object_unref(v);
        }
        s->done = true;
      },
      state);
  // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failure the
  // caller still gets a value, which is null if none arrived.
  EXPECT_TRUE(pump_until([&] { return s->done; })) << body;
  EXPECT_EQ(s->error, "") << body;
  return s->value;
}

// fetch() from the page; the answer's status, type and text.
// `world`: a script world of its own, which the page's security policy does
// not bind (the pages themselves may not fetch() local files).
json page_fetch(WebKitWebView* view, const std::string& url, const std::string& init = "{method: 'POST', body: '{}'}",
                const char* world = nullptr) {
  // Dumping the URL as JSON gives a quoted and escaped JavaScript string, while init is pasted in
  // as source. A header the answer lacks comes back as null. The default init is a POST, so plain
  // page loads pass "{}" for a GET.
  return page_eval(view,
                   "const r = await fetch(" + json(url).dump() + ", " + init +
                       ");"
                       "return {status: r.status, type: r.headers.get('content-type'),"
                       " range: r.headers.get('content-range'), text: await r.text()};",
                   world);
}

// Only the asset requests pass this world; calls to the shell run in the page's own world, under
// the same policy as the real pages.
constexpr const char* kProbe = "qelvar-test-probe";

// Records every event a page hears (registered at document start, right
// after the shell's bridge).
constexpr const char* kRecorder = R"JS(
  window.__heard = [];
  const listen = (name) => window.__qelvarShell.listen(name, (e) => window.__heard.push([e.event, e.payload]));
  ['t1', 't2', 'rec://state'].forEach(listen);
)JS";

// All tests share one shell, so whatever a test adds to it (a handler, a window, an asset root)
// would be met by the next one unless it is taken away again.
class GtkShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ShellOptions options;
    options.app_id = "com.qelvar.recorder.test";
    options.program_name = "qelvar-test";
    auto made = GtkShell::create(options);
    ASSERT_TRUE(made.ok()) << made.error();
    // The raw global owns the shell from here on; TearDownTestSuite deletes it.
    g_shell = std::move(made).value().release();
    WebKitUserScript* s = webkit_user_script_new(kRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // Added before any window opens, so every document starts with the recorder. The manager holds
    // its own reference, which is why ours can be dropped right after.
    webkit_user_content_manager_add_script(g_shell->content_manager(), s);
    webkit_user_script_unref(s);
  }
  static void TearDownTestSuite() {
    delete g_shell;
    g_shell = nullptr;
  }
  void TearDown() override {
    // The handlers capture locals of the test body, which are gone by now. They must be cleared
    // before the windows are destroyed, or an event from the destruction could call into dead
    // references.
    g_shell->set_ipc_handler(nullptr);
    g_shell->windows().set_event_handler(nullptr);
    g_shell->gtk_windows().destroy_all();
    // Gives the main loop time to work off what the destroyed windows left queued before the next
    // test begins.
    pump_for(50ms);
  }

  static WindowOptions options(const std::string& label, const std::string& view = "main") {
    WindowOptions o;
    o.label = label;
    o.url = "index.html?view=" + view;
    o.title = "Ombrel";
    o.size = Size{400, 300};
    return o;
  }
  // Creates the window and pumps until its document has loaded. Returns null when the window was
  // not made, so callers assert on the result before they use it.
  static WebKitWebView* open(const WindowOptions& o) {
    Outcome made = g_shell->windows().create(o);
    EXPECT_TRUE(made.ok()) << made.error();
    WebWindow* w = g_shell->gtk_windows().find(o.label);
    if (!w) return nullptr;
    // This covers the document only; the module that fills #root may still be at work when open
    // returns.
    EXPECT_TRUE(pump_until([&] { return g_shell->gtk_windows().find(o.label)->page_loaded; }));
    return w->view;
  }
  static WebKitWebView* open(const std::string& label, const std::string& view = "main") {
    return open(options(label, view));
  }
};

TEST_F(GtkShellTest, PackagedPagesLoadUnderTheirSecurityPolicy) {
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  // The view module loads after the page itself.
  EXPECT_TRUE(pump_until([&] { return page_eval(view, "return document.getElementById('root').innerText;") != ""; }));
  json page = page_eval(view,
                        "return {view: document.documentElement.dataset.view, lang: document.documentElement.lang,"
                        " title: document.title, bridge: typeof window.__qelvarShell,"
                        " text: document.getElementById('root').innerText};");
  EXPECT_EQ(page["view"], "main");
  EXPECT_EQ(page["lang"], "zh-CN");
  EXPECT_EQ(page["title"], "Ombrel");
  EXPECT_EQ(page["bridge"], "object");
  EXPECT_NE(page["text"].get<std::string>().find("Ombrel"), std::string::npos);

  json index = page_fetch(view, "app://localhost/index.html", "{}");
  EXPECT_EQ(index["status"], 200);
  EXPECT_EQ(index["type"], "text/html; charset=utf-8");
  json csp = page_eval(view, "const r = await fetch('/'); return r.headers.get('content-security-policy');");
  // Compares the header as sent with the policy built into the program, so the packaged page
  // cannot drift from the configured text.
  EXPECT_EQ(csp, std::string(config::content_security_policy));
  EXPECT_EQ(page_fetch(view, "app://localhost/nothing.js", "{}")["status"], 404);

  // An inline script and a script from elsewhere are refused by the policy.
  json blocked = page_eval(view, R"(
      const inline = document.createElement('script');
      inline.textContent = 'window.__inlineRan = true';
      document.head.appendChild(inline);
      const blob = await new Promise((resolve) => {
        const s = document.createElement('script');
        s.src = URL.createObjectURL(new Blob(['window.__blobRan = true'], {type: 'text/javascript'}));
        s.onload = () => resolve('loaded'); s.onerror = () => resolve('refused');
        document.head.appendChild(s);
      });
      return {inline: window.__inlineRan === true, blob};)");
  // An inline script that was allowed would have run during appendChild, so its flag is settled by
  // the time the blob script reports. A refused one leaves the flag undefined, which compares as
  // false.
  EXPECT_EQ(blocked["inline"], false);
  EXPECT_EQ(blocked["blob"], "refused");
  // Without --automation no driver may attach.
  EXPECT_FALSE(webkit_web_context_is_automation_allowed(g_shell->web_context()));
  // The bridge cannot be replaced by the page.
  EXPECT_EQ(page_eval(view, "try { window.__qelvarShell = null; } catch (e) {} return typeof window.__qelvarShell;"),
            "object");
}

// The handler claims a call by returning true and answers through the resolver, at once or later;
// returning false leaves the command unclaimed. Each branch stands for one way an answer can
// travel, and the requests below go through them one by one.
TEST_F(GtkShellTest, CallsReachTheHandlerAndComeBack) {
  std::vector<std::string> seen;
  bool on_main = true;
  g_shell->set_ipc_handler([&](IpcCall&& call, IpcResolver resolver) {
    // Accumulated with && so that a single call on a wrong thread is still remembered at the final
    // check.
    on_main = on_main && is_main_thread();
    seen.push_back(call.window_label + " " + call.command);
    if (call.command == "app_info") {
      resolver.resolve_json(R"({"version":"0.1.0"})");
    } else if (call.command == "stop_recording") {
      resolver.reject("当前没有在录制 \"引号\"");
    } else if (call.command == "list_windows") {
      // The resolver is copied into the thread and so outlives the handler's return. The main
      // thread keeps pumping inside page_fetch and can deliver the answer when it comes.
      std::thread([resolver] {  // answered later, from another thread
        std::this_thread::sleep_for(30ms);
        resolver.resolve_json("[]");
      }).detach();
    } else if (call.command == "shot_image") {
      // The length is given because the third byte is zero; the page must see all four as 66, 77,
      // 0, 255.
      resolver.resolve_bytes(std::string("BM\0\xff", 4));
    } else if (call.command == "shot_finish") {
      // char may be signed: without the cast the first byte, 137, would be reported as -119.
      json got = {{"raw", call.raw_body}, {"size", call.body.size()}, {"action", call.headers["x-action"]},
                  {"first", static_cast<unsigned char>(call.body[0])}};
      resolver.resolve_json(got.dump());
    } else if (call.command == "copy_file") {
      return true;  // claimed, then dropped without an answer
    } else {
      // A command that no branch claims, such as get_settings, is answered with the "not found"
      // text.
      return false;
    }
    return true;
  });
  WebKitWebView* view = open("overlay-0", "overlay");
  ASSERT_TRUE(view);
  const std::string ipc = "app://localhost/__ipc__/";

  json ok = page_fetch(view, ipc + "app_info");
  EXPECT_EQ(ok["status"], 200);
  EXPECT_EQ(ok["type"], "application/json");
  EXPECT_EQ(ok["text"], R"({"version":"0.1.0"})");

  json rejected = page_fetch(view, ipc + "stop_recording");
  EXPECT_EQ(rejected["status"], 400);
  // The error travels as a JSON string, so it is parsed before comparing; this also checks that
  // the quotes inside it were escaped.
  EXPECT_EQ(json::parse(rejected["text"].get<std::string>()), "当前没有在录制 \"引号\"");

  EXPECT_EQ(page_fetch(view, ipc + "list_windows")["text"], "[]");
  // Same text as for get_settings below, but x is turned away before the handler is asked, as the
  // count at the end of the test shows.
  EXPECT_EQ(json::parse(page_fetch(view, ipc + "x")["text"].get<std::string>()), "Command x not found");
  EXPECT_EQ(json::parse(page_fetch(view, ipc + "get_settings")["text"].get<std::string>()),
            "Command get_settings not found");
  // The last resolver copy went away unanswered. The page must still get an error, or its fetch
  // would hang.
  EXPECT_EQ(json::parse(page_fetch(view, ipc + "copy_file")["text"].get<std::string>()),
            "Command finished without an answer");
  // A window command that pages may not use gets 403. One that is allowed but has no meaning on
  // this desktop gets 400 instead, as window.activity_name does in the next test.
  json refused = page_fetch(view, ipc + "window.set_fullscreen");
  EXPECT_EQ(refused["status"], 403);
  // The same command succeeded by POST above, so the method alone causes the 405.
  EXPECT_EQ(page_fetch(view, ipc + "app_info", "{method: 'GET'}")["status"], 405);

  json bytes = page_eval(view, R"(
      const r = await fetch('app://localhost/__ipc__/shot_image', {method: 'POST', body: '{}'});
      return {type: r.headers.get('content-type'), bytes: Array.from(new Uint8Array(await r.arrayBuffer()))};)");
  EXPECT_EQ(bytes["type"], "application/octet-stream");
  EXPECT_EQ(bytes["bytes"], json({66, 77, 0, 255}));

  json raw = page_eval(view, R"(
      const body = new Uint8Array(3 * 1024 * 1024); body[0] = 137;
      const r = await fetch('app://localhost/__ipc__/shot_finish', {method: 'POST', body: body.buffer,
          headers: {'Content-Type': 'application/octet-stream', 'x-action': 'pin'}});
      return await r.json();)");
  // 3 * 1024 * 1024 is 3145728 bytes; the size and the first byte together show that a large body
  // arrives complete and from its start.
  EXPECT_EQ(raw, json({{"raw", true}, {"size", 3 * 1024 * 1024}, {"action", "pin"}, {"first", 137}}));

  // A body past the limit is refused before it is read to its end, and never
  // reaches the core.
  const std::size_t calls_before = seen.size();
  // One byte over the limit, with the command and headers that were accepted just above, so the
  // length is what gets it refused.
  json too_long = page_eval(view, "const body = new Uint8Array(" + std::to_string(max_ipc_body_bytes + 1) + R"();
      const r = await fetch('app://localhost/__ipc__/shot_finish', {method: 'POST', body: body.buffer,
          headers: {'Content-Type': 'application/octet-stream', 'x-action': 'pin'}});
      return {status: r.status, text: await r.json()};)");
  EXPECT_EQ(too_long, json({{"status", 413}, {"text", "请求内容过大"}}));
  // No new entry in seen means the handler was not called.
  EXPECT_EQ(seen.size(), calls_before);

  EXPECT_TRUE(on_main);
  EXPECT_EQ(seen.front(), "overlay-0 app_info");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "overlay-0 x"), 0);  // unknown names never reach the core
}

// The requests name no window: the shell takes the one whose page sent them. Here that is pin-1,
// whose GtkWindow is checked directly.
TEST_F(GtkShellTest, PagesDriveTheirOwnWindow) {
  WebKitWebView* view = open("pin-1", "pin");
  ASSERT_TRUE(view);
  GtkWindow* win = g_shell->gtk_windows().find("pin-1")->window;
  const std::string ipc = "app://localhost/__ipc__/";
  EXPECT_EQ(page_fetch(view, ipc + "window.set_title", "{method: 'POST', body: JSON.stringify({title: '<b>贴图</b>'})}")["status"], 200);
  // The tags must come through as plain characters and not be read as markup.
  EXPECT_STREQ(gtk_window_get_title(win), "<b>贴图</b>");
  EXPECT_EQ(page_fetch(view, ipc + "window.set_size", "{method: 'POST', body: '{\"width\": 320, \"height\": 200}'}")["status"], 200);
  // The 200 says the request was taken; the window system applies the size afterwards, so the new
  // size is waited for.
  EXPECT_TRUE(pump_until([&] {
    gint w = 0, h = 0;
    gtk_window_get_size(win, &w, &h);
    return w == 320 && h == 200;
  }));
  json size = page_fetch(view, ipc + "window.inner_size");
  EXPECT_EQ(json::parse(size["text"].get<std::string>()), json({{"width", 320}, {"height", 200}}));
  // A width that is not a number is refused as a bad argument.
  json bad = page_fetch(view, ipc + "window.set_size", "{method: 'POST', body: '{\"width\": \"wide\"}'}");
  EXPECT_EQ(bad["status"], 400);
  EXPECT_EQ(page_fetch(view, ipc + "window.hide")["status"], 200);
  // Read without pumping: the window must already be hidden when the page gets its answer.
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(win)));
  EXPECT_EQ(page_fetch(view, ipc + "window.activity_name")["status"], 400);  // allowed, but not on this desktop
}

TEST_F(GtkShellTest, EventsReachPagesInOrderOnceLoaded) {
  // Uses create and not open, which would wait for the load and leave no time in which to send
  // events early.
  ASSERT_TRUE(g_shell->windows().create(options("main")).ok());
  // Sent while the page is still loading: they wait for it.
  ASSERT_TRUE(g_shell->windows().emit("t1", R"({"n":1,"s":"'); alert(1); //</script>\u2028"})").ok());
  ASSERT_TRUE(g_shell->windows().emit_to("main", "t2", "\"two\"").ok());
  WebWindow* w = g_shell->gtk_windows().find("main");
  ASSERT_TRUE(pump_until([&] { return w->page_loaded; }));
  // From another thread, in order with the main thread's own.
  std::thread([] { (void)g_shell->windows().emit("rec://state", "{\"phase\":\"recording\"}"); }).join();
  // The worker was joined without pumping, so emit cannot depend on the main thread running. The
  // worker's event was queued first and must arrive before this one.
  ASSERT_TRUE(g_shell->windows().emit("t1", "3").ok());
  // An unknown label is reported to the sender and not dropped in silence.
  EXPECT_FALSE(g_shell->windows().emit_to("nobody", "t1", "1").ok());
  // Payloads must be valid JSON; a broken one is refused on the way in, and the list below shows
  // no trace of it.
  EXPECT_FALSE(g_shell->windows().emit("t1", "{broken").ok());
  json heard;
  ASSERT_TRUE(pump_until([&] {
    heard = page_eval(w->view, "return window.__heard;");
    // At least four and not exactly four, so that a surplus event fails the comparison below with
    // its content shown, not as a time-out.
    return heard.size() >= 4;
  }));
  // The first payload holds a quote, a closing script tag and U+2028, which could end a string, an
  // element or a line if pasted raw into a script. It must come back unchanged. The order is both
  // early events, the worker's, then the main thread's.
  EXPECT_EQ(heard, json::parse(R"([["t1",{"n":1,"s":"'); alert(1); //</script>\u2028"}],["t2","two"],)"
                               R"(["rec://state",{"phase":"recording"}],["t1",3]])"));
}

// A page is sent only the events it listens to, once its bridge has said
// which; one it begins to listen to gets what was sent from then on, also
// while its report is on the way.
TEST_F(GtkShellTest, PagesAreSentOnlyTheEventsTheyListenTo) {
  // Only the test's own call emits: the page's code logs its own failures
  // (its other commands go unanswered here) through the same command.
  g_shell->set_ipc_handler([](IpcCall&& call, IpcResolver resolver) {
    if (call.command != "log_message") return false;
    // Emits from inside the handler while the page waits for its fetch: the page has its listener
    // by then, but the shell may not have heard of it yet.
    if (call.body.find("the report travels") != std::string::npos)
      (void)g_shell->windows().emit("late", "\"while the report travels\"");
    resolver.resolve_null();
    return true;
  });
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  WebWindow* w = g_shell->gtk_windows().find("main");
  // Before the first report the shell cannot tell what the page wants, so wants() says something
  // about the page only once known() holds.
  ASSERT_TRUE(pump_until([&] { return w->listens.known(); }));
  EXPECT_TRUE(w->listens.wants("rec://state"));
  EXPECT_FALSE(w->listens.wants("late"));
  ASSERT_TRUE(g_shell->windows().emit("late", "\"before anyone listened\"").ok());
  // Lets the first "late" event age to three times the replay slack. Sent closer to the listen
  // call below, it might still be replayed, and the expected list has no place for it.
  pump_for(std::chrono::milliseconds(3 * PageListens::kReplaySlackMs));
  // The listener is registered, and the event sent, before the page's
  // report of it reaches the shell.
  page_eval(view, R"JS(
    window.__qelvarShell.listen('late', (e) => window.__heard.push([e.event, e.payload]));
    await fetch('app://localhost/__ipc__/log_message',
                {method: 'POST', body: JSON.stringify({level: 'info', message: 'the report travels'})});
  )JS");
  // Waits for the page's report, so that "after" takes the ordinary path and not the replay.
  ASSERT_TRUE(pump_until([&] { return w->listens.wants("late"); }));
  ASSERT_TRUE(g_shell->windows().emit("late", "\"after\"").ok());
  ASSERT_TRUE(g_shell->windows().emit("t1", "1").ok());
  json heard;
  ASSERT_TRUE(pump_until([&] {
    heard = page_eval(view, "return window.__heard;");
    return heard.size() >= 3;
  }));
  // The event sent while the report travelled arrives exactly once and ahead of the later ones;
  // the one from before the listener existed is absent.
  EXPECT_EQ(heard, json::parse(R"([["late","while the report travels"],["late","after"],["t1",1]])"));
  // A new document is sent everything until it reports again.
  webkit_web_view_reload(view);
  ASSERT_TRUE(pump_until([&] { return !w->page_loaded; }));
  EXPECT_TRUE(w->listens.wants("late"));
}

// A page that says what it reads of an event is not sent those that change
// nothing of it; once a listener reads it whole, every one goes again.
TEST_F(GtkShellTest, EventsChangingNothingAPageReadsStayInTheShell) {
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  WebWindow* w = g_shell->gtk_windows().find("main");
  page_eval(view, R"JS(
    window.__beats = [];
    window.__qelvarShell.listen('beat', (e) => window.__beats.push(e.payload.duration),
                                {fields: ['phase'], whole: ['duration']});
  )JS");
  // The filter takes effect only with the page's report, so the events must not start earlier.
  ASSERT_TRUE(pump_until([&] { return w->listens.wants("beat"); }));
  // With the phase unchanged, only the whole part of duration counts: 1.0 goes as the first, 1.25
  // and 1.5 stay back, 2.0 goes, 2.75 stays back.
  for (const char* d : {"1.0", "1.25", "1.5", "2.0", "2.75"})
    ASSERT_TRUE(g_shell->windows().emit("beat", std::string(R"({"phase":"recording","duration":)") + d + "}").ok());
  // The duration repeats the last one, but the phase is new, so this event goes.
  ASSERT_TRUE(g_shell->windows().emit("beat", R"({"phase":"paused","duration":2.75})").ok());
  json beats;
  ASSERT_TRUE(pump_until([&] {
    beats = page_eval(view, "return window.__beats;");
    return beats.size() >= 3;
  }));
  // Leaves time for a wrongly sent fourth event to turn up before the exact comparison.
  pump_for(std::chrono::milliseconds(200));
  EXPECT_EQ(page_eval(view, "return window.__beats;"), json::parse("[1.0, 2.0, 2.75]"));
  // Listening without options means the whole payload is read, which ends the filtering for this
  // event.
  page_eval(view, "window.__qelvarShell.listen('beat', () => {});");
  ASSERT_TRUE(pump_until([&] {
    // The second listener's report has arrived once an unchanged event goes.
    (void)g_shell->windows().emit("beat", R"({"phase":"paused","duration":2.9})");
    pump_for(std::chrono::milliseconds(50));
    // The count stands at 3 while the filter holds, since phase "paused" and whole part 2 do not
    // change. Reaching 5 takes two more deliveries, so even a repeat of an identical event must
    // get through.
    return page_eval(view, "return window.__beats.length;").get<int>() >= 5;
  }));
}

// A page has the shell draw a dot over it, pulsing or steady, until it takes
// it away or its document goes; a dot it cannot have is refused.
TEST_F(GtkShellTest, APageHasTheShellDrawADotOverIt) {
  WebKitWebView* view = open("dotted");
  ASSERT_TRUE(view);
  WebWindow* w = g_shell->gtk_windows().find("dotted");
  const std::string url = "app://localhost/__ipc__/window.set_status_dot";
  // Pastes the arguments as a JavaScript object and returns the status alone; the dot itself is
  // then read from the window.
  auto dot = [&](const std::string& args) {
    return page_fetch(view, url, "{method: 'POST', body: JSON.stringify(" + args + ")}")["status"].get<int>();
  };
  EXPECT_EQ(dot("{x: 22, y: 27, size: 10, color: '#ff3b30', pulse: true}"), 200);
  ASSERT_TRUE(w->dot);
  EXPECT_EQ(w->dot->look().size, 10);
  EXPECT_TRUE(w->dot->look().pulse);
  // Colour channels run from 0 to 1: ff is 255 / 255 = 1.0.
  EXPECT_DOUBLE_EQ(w->dot->look().colour.red, 1.0);
  EXPECT_DOUBLE_EQ(w->dot->opacity(), 1.0);
  // It steps through its levels, a quarter of 1.4 s each.
  ASSERT_TRUE(pump_until([&] { return w->dot->opacity() < 1.0; }));
  // Compared with the table entry itself, since the opacity jumps from level to level.
  ASSERT_TRUE(pump_until([&] { return w->dot->opacity() == StatusDot::kLevels[2]; }));
  EXPECT_EQ(dot("{x: 22, y: 27, size: 10, color: '#fc0', pulse: false}"), 200);
  // The short form doubles each digit: c becomes cc, and 204 / 255 = 0.8.
  EXPECT_DOUBLE_EQ(w->dot->look().colour.green, 0.8);
  // Two step times are enough for a pulse still running from the first dot to show as a changed
  // opacity.
  pump_for(std::chrono::milliseconds(2 * StatusDot::kStepMs));
  EXPECT_DOUBLE_EQ(w->dot->opacity(), 1.0);
  // In turn: a size too small, one too large, a colour that cannot be parsed, and a position that
  // is not a number.
  for (const char* bad : {"{x: 1, y: 1, size: 0, color: 'red'}", "{x: 1, y: 1, size: 100, color: 'red'}",
                          "{x: 1, y: 1, size: 10, color: 'no colour'}", "{x: 'left', y: 1, size: 10, color: 'red'}"})
    EXPECT_EQ(dot(bad), 400) << bad;
  EXPECT_EQ(w->dot->look().size, 10);  // a refused call changes nothing
  // An empty object is the request to take the dot away, not a bad call.
  EXPECT_EQ(dot("{}"), 200);
  EXPECT_FALSE(w->dot);
  EXPECT_EQ(dot("{x: 22, y: 27, size: 10, color: '#ff3b30', pulse: true}"), 200);
  webkit_web_view_reload(view);
  ASSERT_TRUE(pump_until([&] { return !w->page_loaded; }));
  // The new document never asked for a dot, so the old one must go as soon as the reload begins.
  EXPECT_FALSE(w->dot);
}

TEST_F(GtkShellTest, LocalFilesAreServedWithRangesAndOnlyFromTheScope) {
  char pattern[] = "/tmp/qelvar-gtk-asset-XXXXXX";
  fs::path dir = ::mkdtemp(pattern);
  fs::create_directories(dir / "videos");
  fs::create_directories(dir / "private");
  std::string data(1000, '\0');
  // A period of 251 does not line up with blocks of 256 or 1000, so a read from a wrong offset
  // shows: byte 256 holds 5, not 0.
  for (int i = 0; i < 1000; ++i) data[i] = static_cast<char>(i % 251);
  std::ofstream(dir / "videos" / "clip 1.mp4", std::ios::binary) << data;
  std::ofstream(dir / "private" / "secret.txt") << "secret";
  // A 1×1 PNG for the image element.
  static const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
      0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
      0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  std::ofstream(dir / "videos" / "thumb.png", std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  // Only videos becomes a root; its sibling private stays outside. The root is removed at the end
  // because the shell outlives this test.
  g_shell->asset_scope().add_root(dir / "videos");

  WebKitWebView* view = open("editor", "editor");
  ASSERT_TRUE(view);
  auto url = [&](const fs::path& p) {
    // The page's own encodeURIComponent turns the whole path into one URL segment, so slashes,
    // spaces and ".." reach the shell as part of the file name.
    return page_eval(view, "return 'asset://localhost/' + encodeURIComponent(" + json(p.string()).dump() + ");")
        .get<std::string>();
  };
  std::string clip = url(dir / "videos" / "clip 1.mp4");
  // Asks for one byte range in the probe world and returns the bytes as numbers, so they can be
  // compared with the i % 251 pattern.
  auto bytes_of = [&](const std::string& range) {
    return page_eval(view,
                     "const r = await fetch(" + json(clip).dump() + ", {headers: {Range: " + json(range).dump() +
                         "}}); return {status: r.status, range: r.headers.get('content-range'),"
                         " length: r.headers.get('content-length'), type: r.headers.get('content-type'),"
                         " bytes: Array.from(new Uint8Array(await r.arrayBuffer()))};",
                     kProbe);
  };
  json part = bytes_of("bytes=10-19");
  EXPECT_EQ(part["status"], 206);
  EXPECT_EQ(part["range"], "bytes 10-19/1000");
  EXPECT_EQ(part["type"], "video/mp4");
  EXPECT_EQ(part["bytes"], json({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  // A suffix range counts from the end: the last 3 of 1000 bytes are 997 to 999, with the values
  // 244, 245 and 246.
  json tail = bytes_of("bytes=-3");
  EXPECT_EQ(tail["range"], "bytes 997-999/1000");
  EXPECT_EQ(tail["bytes"], json({997 % 251, 998 % 251, 999 % 251}));
  // An open range runs to the last byte, 999, which makes 10 bytes.
  EXPECT_EQ(bytes_of("bytes=990-")["bytes"].size(), 10u);
  // An empty Range value is treated as no range: status 200 and the whole file.
  json whole = bytes_of("");
  EXPECT_EQ(whole["status"], 200);
  EXPECT_EQ(whole["bytes"].size(), 1000u);
  // The last valid position is 999, so a start at 1000 selects nothing. The answer is 416 and
  // names the full size.
  json beyond = bytes_of("bytes=1000-");
  EXPECT_EQ(beyond["status"], 416);
  EXPECT_EQ(beyond["range"], "bytes */1000");

  EXPECT_EQ(page_fetch(view, url(dir / "private" / "secret.txt"), "{}", kProbe)["status"], 403);
  // Joining paths with / keeps the "..", so the shell has to resolve it itself.
  EXPECT_EQ(page_fetch(view, url(dir / "videos" / ".." / "private" / "secret.txt"), "{}", kProbe)["status"], 403);
  EXPECT_EQ(page_fetch(view, url("/etc/passwd"), "{}", kProbe)["status"], 403);
  // Inside a root a missing file may be reported as such; outside, the answer is 403 whatever is
  // there.
  EXPECT_EQ(page_fetch(view, url(dir / "videos" / "missing.mp4"), "{}", kProbe)["status"], 404);
  EXPECT_EQ(page_fetch(view, clip, "{method: 'POST'}", kProbe)["status"], 405);
  // The pages' policy lets local files into images and media only.
  EXPECT_EQ(page_eval(view, "try { await fetch(" + json(clip).dump() + "); return 'fetched'; } catch (e) { return 'refused'; }"),
            "refused");

  // What the pages really do: an image element under the page's policy.
  json img = page_eval(view, "return await new Promise((resolve) => { const i = new Image();"
                             " i.onload = () => resolve([i.naturalWidth, i.naturalHeight]); i.onerror = () => resolve('error');"
                             " i.src = " + json(url(dir / "videos" / "thumb.png")).dump() + "; });");
  // The natural size is known only after decoding, so this shows more than that the bytes arrived.
  EXPECT_EQ(img, json({1, 1}));
  g_shell->asset_scope().remove_root(dir / "videos");
  fs::remove_all(dir);
}

TEST_F(GtkShellTest, ForeignPagesAreRefused) {
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  page_eval(view, "location.href = 'https://example.com/'; return null;");
  // A refused navigation offers nothing to wait for, so the test allows a fixed time in which a
  // wrong one could start.
  pump_for(300ms);
  EXPECT_STREQ(webkit_web_view_get_uri(view), "app://localhost/index.html?view=main");
  page_eval(view, "window.open('app://localhost/index.html?view=pin'); return null;");
  pump_for(200ms);
  // window.open must not have added a window of any label.
  EXPECT_EQ(g_shell->windows().labels(), std::vector<std::string>{"main"});
  // Navigating within our pages is fine.
  page_eval(view, "location.href = 'app://localhost/index.html?view=toast'; return null;");
  // Both conditions are needed: the address can change before the new document has finished
  // loading.
  EXPECT_TRUE(pump_until([&] {
    return std::string(webkit_web_view_get_uri(view)) == "app://localhost/index.html?view=toast" &&
           g_shell->gtk_windows().find("main")->page_loaded;
  }));
  WindowOptions foreign = options("web");
  foreign.url = "https://example.com/";
  EXPECT_FALSE(g_shell->windows().create(foreign).ok());
}

TEST_F(GtkShellTest, WindowsAreKeptByLabelAndReportTheirEvents) {
  std::vector<std::string> heard;
  // The event is passed by reference because the handler answers through it: setting prevent_close
  // keeps the window.
  g_shell->windows().set_event_handler([&](WindowEvent& e) {
    if (e.kind == WindowEventKind::close_requested) {
      heard.push_back(e.label + " close?");
      e.prevent_close = e.label == "main";
    } else if (e.kind == WindowEventKind::destroyed) {
      heard.push_back(e.label + " gone");
    }
  });
  ASSERT_TRUE(open("main"));
  ASSERT_TRUE(open("toast", "toast"));
  // Labels are unique among open windows; a second "main" is refused and the first stays.
  EXPECT_FALSE(g_shell->windows().create(options("main")).ok());
  ASSERT_TRUE(g_shell->windows().close("main").ok());
  ASSERT_TRUE(g_shell->windows().close("toast").ok());
  EXPECT_TRUE(pump_until([&] { return heard.size() == 3; }));
  // main is asked and kept, so it has no "gone" entry; toast is asked, then destroyed. Waiting for
  // three entries covers both outcomes.
  EXPECT_EQ(heard, (std::vector<std::string>{"main close?", "toast close?", "toast gone"}));
  EXPECT_EQ(g_shell->windows().labels(), std::vector<std::string>{"main"});
  // The label is free again.
  ASSERT_TRUE(open("toast", "toast"));
  ASSERT_TRUE(g_shell->windows().destroy("toast").ok());
  // Checked with no pump in between: destroy takes effect before it returns, and the label is then
  // unknown to later calls.
  EXPECT_FALSE(g_shell->windows().exists("toast"));
  EXPECT_FALSE(g_shell->windows().hide("toast").ok());

  // Calls from other threads are carried to the main thread.
  Outcome hidden = fail("not yet");
  // Only the flag is atomic. The worker stores hidden before it and the test reads hidden after
  // the join. Starting as a failure, hidden cannot pass without being set.
  std::atomic<bool> returned{false};
  std::thread t([&] {
    hidden = g_shell->windows().hide("main");
    returned = true;
  });
  // Must come before the join: the worker waits for the main thread to carry out its call, and
  // joining first would leave both waiting.
  EXPECT_TRUE(pump_until([&] { return returned.load(); }, 5s));
  t.join();
  EXPECT_TRUE(hidden.ok());
  EXPECT_EQ(g_shell->windows().is_visible("main"), false);
}

TEST_F(GtkShellTest, AllWindowsShareOneWebProcess) {
  ASSERT_TRUE(open("main"));
  ASSERT_TRUE(open("editor", "editor"));
  ASSERT_TRUE(open("update", "update"));
  int web_processes = 0;
  // Entries of /proc that are no process have no such stat line and are skipped, as is a process
  // that ended meanwhile.
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The line reads like "42 (name) S 7 ...". The name may itself hold a bracket or a space, so
    // its end is the last ")". The parent's number starts 4 characters after that, past a space,
    // the state letter and another space.
    auto close = line.rfind(')');
    std::string name = line.substr(line.find('(') + 1, close - line.find('(') - 1);
    int ppid = std::atoi(line.c_str() + close + 4);
    // The kernel keeps only 15 characters of a process name, hence the missing final "s". The
    // parent check leaves out web processes of other programs.
    if (ppid == ::getpid() && name == "WebKitWebProces") ++web_processes;
  }
  EXPECT_EQ(web_processes, 1);
}

TEST_F(GtkShellTest, TransparentAndClickThroughWindows) {
  WindowOptions o = options("overlay-0", "overlay");
  o.transparent = true;
  o.decorations = false;
  o.click_through = true;
  o.keep_above = true;
  ASSERT_TRUE(open(o));
  GtkWindow* win = g_shell->gtk_windows().find("overlay-0")->window;
  GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(win)));
  // A screen may offer no visual with alpha; there is then nothing to compare.
  if (rgba) {
    EXPECT_EQ(gtk_widget_get_visual(GTK_WIDGET(win)), rgba);
  }
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(win)); }));
  // Asks the X server for the window's input shape. No rectangles means the pointer passes through
  // everywhere; a window that takes clicks has at least one.
  auto input_rectangles = [&] {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(win));
    int count = 0, ordering = 0;
    XRectangle* r = XShapeGetRectangles(GDK_WINDOW_XDISPLAY(g), GDK_WINDOW_XID(g), ShapeInput, &count, &ordering);
    if (r) XFree(r);
    return count;
  };
  pump_for(50ms);
  EXPECT_EQ(input_rectangles(), 0);
  ASSERT_TRUE(g_shell->windows().set_click_through("overlay-0", false).ok());
  pump_for(50ms);
  EXPECT_GT(input_rectangles(), 0);
}

TEST_F(GtkShellTest, TheClipboardServesWhatWasWritten) {
  auto read = [](const char* target) {
    GtkSelectionData* d =
        gtk_clipboard_wait_for_contents(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern(target, FALSE));
    if (!d) return std::string("<none>");
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(d, &length);
    // GTK reports a negative length when there is no data; clamping it to 0 keeps the conversion
    // from making a huge size.
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(std::max(length, 0)));
    gtk_selection_data_free(d);
    return out;
  };
  // From a worker thread, as the core's copy_file does: posted, waited for.
  bool written = false;
  std::atomic<bool> finished{false};
  std::thread t([&] {
    written = g_shell->clipboard().write_file_reference("/tmp/录屏 1.mp4");
    finished = true;
  });
  // The worker's call is carried out on the main thread, so the test pumps until it has finished
  // and joins afterwards.
  ASSERT_TRUE(pump_until([&] { return finished.load(); }, 5s));
  t.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(read("text/uri-list"), "file:///tmp/%E5%BD%95%E5%B1%8F%201.mp4\r\n");
  EXPECT_EQ(read("x-special/gnome-copied-files"), "copy\nfile:///tmp/%E5%BD%95%E5%B1%8F%201.mp4");
  EXPECT_EQ(read("UTF8_STRING"), "/tmp/录屏 1.mp4");
  EXPECT_FALSE(g_shell->clipboard().write_file_reference("/tmp/\xff.mp4"));

  // The explicit length keeps the zero byte and the one behind it.
  std::string png("\x89PNG\r\n\x1a\n\0\1", 10);
  EXPECT_TRUE(g_shell->clipboard().write_png(png));
  EXPECT_EQ(read("image/png"), png);
  // Each write replaces the whole clipboard: the file forms from before must not be offered beside
  // the picture.
  EXPECT_EQ(read("text/uri-list"), "<none>");
  EXPECT_TRUE(g_shell->clipboard().write_text("识别的文字"));
  EXPECT_EQ(read("UTF8_STRING"), "识别的文字");
}

// Returns a visible message dialog, or null if there is none; with several open, the last in GTK's
// list wins. Only the list is freed, since GTK owns the windows in it.
GtkMessageDialog* find_message_dialog() {
  GtkMessageDialog* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_MESSAGE_DIALOG(l->data);
  g_list_free(all);
  return found;
}

TEST_F(GtkShellTest, MessageDialogsShowPlainTextAndAnswer) {
  WebKitWebView* view = open("main");
  ASSERT_TRUE(view);
  // Asked by a page, answered by the user.
  struct {
    bool done = false;
    json value;
  } answer;
  std::string body = R"(return await (await fetch('app://localhost/__ipc__/dialog.message', {method: 'POST',
      body: JSON.stringify({message: '「<b>片段</b> & %s」将被移到回收站', title: '删除这段录制？', kind: 'warning',
                            buttons: 'yesNo', okLabel: '删除', cancelLabel: '取消'})})).json();)";
  std::string wrapped = "return (async () => {" + body + "})();";
  // Called directly and not through page_eval, which would pump until the script ends. This script
  // ends only after the dialog is answered, and the test does that itself further down.
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* a = static_cast<decltype(answer)*>(data);
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        // Anything but a boolean, an error text for instance, becomes null and so fails the
        // comparison with true.
        a->value = v && jsc_value_is_boolean(v) ? json(jsc_value_to_boolean(v) != FALSE) : json(nullptr);
        if (v) g_object_unref(v);
        a->done = true;
      },
      &answer);
  GtkMessageDialog* dialog = nullptr;
  ASSERT_TRUE(pump_until([&] { return (dialog = find_message_dialog()) != nullptr; }));
  gchar* text = nullptr;
  // Starts as TRUE so that the check passes only if the property was really read as false.
  gboolean markup = TRUE;
  g_object_get(dialog, "text", &text, "use-markup", &markup, nullptr);
  // The tags, the ampersand and the %s must all stand as typed: the text is neither markup nor a
  // format string.
  EXPECT_STREQ(text, "「<b>片段</b> & %s」将被移到回收站");
  EXPECT_FALSE(markup);
  g_free(text);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "删除这段录制？");
  // A dialog asked for by a page belongs to that page's window.
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), g_shell->gtk_windows().find("main")->window);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  ASSERT_TRUE(pump_until([&] { return answer.done; }));
  EXPECT_EQ(answer.value, true);

  // Asked by the core from a worker thread; cancelled.
  std::optional<bool> said;
  // Joined without pumping, so message() has to return before its dialog is answered.
  std::thread([] {
    MessageDialog d;
    d.message = "m";
    d.buttons = MessageButtons::ok_cancel;
    g_shell->dialogs().message(d, [](bool) {});
  }).join();
  g_shell->dialogs().message({"t", "second", MessageKind::error, MessageButtons::ok_cancel, "", "", ""},
                             [&](bool ok) { said = ok; });
  // Answers whichever dialog is visible, one per round, so the order of the two does not matter.
  // The first gets OK, and only the one with the text "second" is cancelled.
  ASSERT_TRUE(pump_until([&] {
    GtkMessageDialog* d = find_message_dialog();
    if (!d) return false;
    gchar* t = nullptr;
    g_object_get(d, "text", &t, nullptr);
    bool second = t && std::string(t) == "second";
    g_free(t);
    gtk_dialog_response(GTK_DIALOG(d), second ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
    return said.has_value();
  }));
  // An optional without a value does not equal false, so this also requires that the callback ran.
  EXPECT_EQ(said, false);
}

}  // namespace
}  // namespace shell::gtk
