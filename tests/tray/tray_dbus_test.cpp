// The tray icon on a real session bus: a stand-in StatusNotifierWatcher sees
// the item register, reads its icon, tooltip and label, reads the menu over
// com.canonical.dbusmenu for each phase, and clicks an item.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../base/temp_folder.h"
#include "shell/linux/gtk_shell.h"
#include "state/app.h"
#include "state/app_state.h"
#include "tray/tray_menu.h"

namespace {

using namespace std::chrono_literals;
using session::RecPhase;

// Runs the default main context on the calling thread until done() holds, and returns false once
// the timeout has passed. The iteration does not block, so the deadline is still checked when no
// event arrives, and the short sleep keeps the loop from spinning. done() may pump again itself,
// as the waits that read a property over the bus do.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// GDBus checks incoming calls against this description, so the callbacks in start() see just the
// members declared here.
constexpr const char* watcher_xml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "</interface></node>";

// The stand-in watcher and a client of the item, on a connection of their own.
struct Watcher {
  // A private connection with its own unique name, so that calls to the item travel over the bus
  // as they would from another program.
  GDBusConnection* bus = nullptr;
  // The unique bus name of the item, empty until it registers. The test waits on this, and call()
  // uses it as the destination.
  std::string item_owner;
  std::string item_path;
  bool name_owned = false;

  // Returns void because the ASSERT macros leave the function with a plain return.
  void start() {
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(address, nullptr) << (error ? error->message : "");
    // The message bus flag makes the connection say hello to the bus and receive a unique name;
    // without one it could neither own the watcher's name nor be addressed by the item.
    bus = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    ASSERT_NE(bus, nullptr) << (error ? error->message : "");
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    // Lambdas without captures convert to the C function pointers wanted here, so the Watcher
    // comes in through the user data pointer.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* w = static_cast<Watcher*>(self);
          if (std::string(method) == "RegisterStatusNotifierItem") {
            const char* service = nullptr;
            // "&s" borrows the text from params, so it is copied into item_path before the call
            // ends.
            g_variant_get(params, "(&s)", &service);
            w->item_owner = sender;
            // An item may register with an object path or with a bus name. "/a/b" is kept as the
            // path, while a name such as "org.x.Item" selects the conventional path; the owner is
            // the sender in both cases.
            w->item_path = service && service[0] == '/' ? service : "/StatusNotifierItem";
          }
          // Registering a host ends here too. Every call needs an answer, or its sender would wait
          // until its timeout; null stands for an empty reply.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
           gpointer self) -> GVariant* {
          auto* w = static_cast<Watcher*>(self);
          const std::string p = property;
          if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
          if (p == "ProtocolVersion") return g_variant_new_int32(0);
          GVariantBuilder b;
          // Giving the type up front keeps the answer a valid empty array while no item has
          // registered.
          g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
          if (!w->item_owner.empty()) g_variant_builder_add(&b, "s", (w->item_owner + w->item_path).c_str());
          return g_variant_builder_end(&b);
        },
        nullptr, {}};
    // The object is exported before the name is requested, so whoever sees the name appear finds
    // the object already answering.
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
    // The registration holds its own reference to the interface description, so the parsed tree
    // can be released.
    g_dbus_node_info_unref(info);
    g_bus_own_name_on_connection(
        bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) { static_cast<Watcher*>(self)->name_owned = true; },
        nullptr, this, nullptr);
    // Ownership is reported by a callback from the main loop, so the loop has to run before
    // start() can return.
    ASSERT_TRUE(pump_until([this] { return name_owned; }));
  }

  // A method call whose answer needs the main loop of this very process.
  GVariant* call(const std::string& path, const char* iface, const char* method, GVariant* params) {
    // Lives on this stack frame while the call is pending. The 5000 ms limit of the call is
    // shorter than the 10 s of pump_until, so a missing answer is reported to the callback before
    // the frame goes away.
    struct Reply {
      bool done = false;
      GVariant* value = nullptr;
    } reply;
    // A synchronous call would block the thread whose main loop the item needs in order to answer,
    // and would end in a timeout.
    g_dbus_connection_call(
        bus, item_owner.c_str(), path.c_str(), iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Reply*>(data);
          // An error is dropped and shows up as a null value. Otherwise the caller of call() owns
          // the reference and has to unref it.
          r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          r->done = true;
        },
        &reply);
    pump_until([&] { return reply.done; });
    return reply.value;
  }

  std::string property(const char* name) {
    GVariant* v = call(item_path, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!v) return "<none>";
    GVariant* inner = nullptr;
    g_variant_get(v, "(v)", &inner);
    std::string out = g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING) ||
                              g_variant_is_of_type(inner, G_VARIANT_TYPE_OBJECT_PATH)
                          ? g_variant_get_string(inner, nullptr)
                          : "<other>";
    g_variant_unref(inner);
    g_variant_unref(v);
    return out;
  }

  struct Entry {
    int id = 0;
    std::string label;  // "-" for a separator
    bool enabled = true;
    bool has_shortcut = false;
  };

  std::vector<Entry> layout() {
    const std::string menu = property("Menu");
    // Parent 0 is the root, depth -1 asks for the whole tree, and the empty list asks for every
    // property. The reply holds a revision and then the root node, whose third field is the list
    // of children.
    GVariant* v = call(menu, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(iias)", 0, -1, nullptr));
    std::vector<Entry> entries;
    if (!v) return entries;
    GVariant* root = g_variant_get_child_value(v, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      Entry e;
      GVariant* props = nullptr;
      // "@a{sv}" hands over a new reference, released below; the null skips the child's own
      // submenu entries.
      g_variant_get(child, "(i@a{sv}@av)", &e.id, &props, nullptr);
      const char* type = nullptr;
      const char* label = nullptr;
      gboolean enabled = TRUE;
      // type and label point into props, so the text is copied into the entry before props is
      // released.
      if (g_variant_lookup(props, "type", "&s", &type) && std::string(type) == "separator") e.label = "-";
      else if (g_variant_lookup(props, "label", "&s", &label)) e.label = label;
      // The protocol leaves out properties that have their default value, so a missing "enabled"
      // means true.
      if (g_variant_lookup(props, "enabled", "b", &enabled)) e.enabled = enabled;
      GVariant* shortcut = g_variant_lookup_value(props, "shortcut", nullptr);
      e.has_shortcut = shortcut != nullptr;
      if (shortcut) g_variant_unref(shortcut);
      // An entry with neither a label nor the separator type still takes a row, which keeps the
      // indexes used by the test in step with the menu.
      if (e.label.empty()) e.label = "?";
      entries.push_back(e);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(v);
    return entries;
  }

  // Sends the event a panel sends for a click. The answer does not show that the action has run,
  // so callers wait for the recorded call.
  void click(int id) {
    const std::string menu = property("Menu");
    GVariant* v = call(menu, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (v) g_variant_unref(v);
  }
};

std::vector<std::string> labels(const std::vector<Watcher::Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.label);
  return out;
}

TEST(TrayOnTheBus, RegistersShowsEachPhaseAndRunsAClickedItem) {
  Watcher watcher;
  shell::ShellOptions options;
  options.app_id = "com.qelvar.recorder.test";
  options.program_name = "qelvar";
  auto made = shell::gtk::GtkShell::create(options);
  ASSERT_TRUE(made.ok()) << made.error();
  // Declared before app, which keeps a raw pointer to it; reverse destruction releases this app
  // handle first.
  std::unique_ptr<shell::gtk::GtkShell> desktop = std::move(made).value();
  // Started before create_tray, so that a watcher is on the bus when the item looks for one.
  watcher.start();

  TempFolder dir;
  auto app_state = std::make_shared<state::AppState>(dir.path() / "settings.json", dir.path() / "data",
                                                     state::default_settings(), std::vector<library::RecordingItem>{});
  auto app = std::make_shared<state::App>(app_state, desktop.get());
  std::vector<std::string> calls;
  tray::TrayActions actions;
  actions.show_main_window = [&](const std::string& tab) { calls.push_back("main " + tab); };
  actions.session_stop = [&] { calls.push_back("stop"); };
  tray::set_tray_actions(actions);

  ASSERT_TRUE(tray::create_tray(app).ok());
  ASSERT_TRUE(pump_until([&] { return !watcher.item_owner.empty(); })) << "the item never registered";
  // The condition can't become true, so this simply runs the loop for 300 ms to let the traffic
  // after registration settle; the false result is expected.
  pump_until([] { return false; }, 300ms);

  EXPECT_EQ(watcher.property("IconName"), "qelvar-tray-idle-symbolic");
  EXPECT_EQ(watcher.property("Title"), "Ombrel");
  const auto idle = watcher.layout();
  EXPECT_EQ(labels(idle), (std::vector<std::string>{"截图", "提取文字", "截图并钉在屏幕上", "3 秒后截图", "-", "区域录制",
                                                    "全屏录制", "窗口录制", "-", "打开Ombrel", "最近录制", "-",
                                                    "检查更新…", "设置…", "-", "退出Ombrel"}));
  ASSERT_EQ(idle.size(), 16u);
  // "shot" has a default shortcut, while "shotPin" has an empty one and therefore shows none.
  EXPECT_TRUE(idle[0].has_shortcut);
  EXPECT_FALSE(idle[2].has_shortcut);

  {
    // The inner scope releases the session lock before the refresh, because building the menu
    // reads this same state.
    auto s = app_state->session.lock();
    s->phase = RecPhase::recording;
    // Shown in whole seconds: 65.2 becomes 65, which is 01:05.
    s->duration = 65.2;
  }
  tray::refresh_tray(app);
  desktop->tray().set_title(std::string("01:05"));
  // The change reaches the bus through the main loop, so the property is polled and not read once.
  ASSERT_TRUE(pump_until([&] { return watcher.property("IconName") == "qelvar-tray-recording"; }));
  EXPECT_EQ(watcher.property("Title"), "Ombrel - 录制中，单击结束");
  EXPECT_EQ(watcher.property("XAyatanaLabel"), "01:05");
  auto recording = watcher.layout();
  // Guards the indexes below, since layout() returns an empty list when the call fails.
  ASSERT_GE(recording.size(), 4u);
  EXPECT_EQ(recording[0].label, "结束录制  01:05");
  EXPECT_EQ(recording[1].label, "暂停录制");
  EXPECT_FALSE(recording.back().enabled);  // no quitting while recording
  watcher.click(recording[0].id);
  ASSERT_TRUE(pump_until([&] { return !calls.empty(); }));
  EXPECT_EQ(calls, (std::vector<std::string>{"stop"}));
  // A middle click on the icon stops the recording too.
  calls.clear();
  if (GVariant* v = watcher.call(watcher.item_path, "org.kde.StatusNotifierItem", "SecondaryActivate",
                                 g_variant_new("(ii)", 0, 0))) {
    g_variant_unref(v);
  }
  ASSERT_TRUE(pump_until([&] { return !calls.empty(); }));
  EXPECT_EQ(calls, (std::vector<std::string>{"stop"}));

  // Each statement takes and drops the lock by itself; the refresh follows once both fields are
  // set.
  app_state->session.lock()->paused = true;
  app_state->session.lock()->phase = RecPhase::paused;
  tray::refresh_tray(app);
  // Waits on the menu text itself. The size check protects l[1] when a read fails or comes back
  // short.
  ASSERT_TRUE(pump_until([&] {
    auto l = watcher.layout();
    return l.size() > 1 && l[1].label == "继续录制";
  }));

  // paused is still true here, yet an idle phase must bring back the full idle menu.
  app_state->session.lock()->phase = RecPhase::idle;
  tray::refresh_tray(app);
  ASSERT_TRUE(pump_until([&] { return watcher.property("IconName") == "qelvar-tray-idle-symbolic"; }));
  // The label "01:05" was set by hand above, so an empty one shows that the refresh to idle
  // cleared it.
  EXPECT_EQ(watcher.property("XAyatanaLabel"), "");
  EXPECT_EQ(watcher.property("Title"), "Ombrel");
  calls.clear();
  const auto again = watcher.layout();
  ASSERT_EQ(again.size(), 16u);
  watcher.click(again[10].id);  // 最近录制
  ASSERT_TRUE(pump_until([&] { return !calls.empty(); }));
  EXPECT_EQ(calls, (std::vector<std::string>{"main library"}));
  // The actions hold references to locals of this test, so they are replaced before those locals
  // go.
  tray::set_tray_actions({});
}

}  // namespace
