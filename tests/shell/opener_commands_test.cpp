// The opener commands through the real desktop: a file manager that never
// answers (a stand-in owning org.freedesktop.FileManager1 on the test bus)
// holds no thread, so commands on both pools answer while five reveals wait.
#include <gtest/gtest.h>
#include <gio/gio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../commands/command_test_support.h"
#include "commands/invoke.h"
#include "shell/linux/gtk_shell.h"
#include "state/app.h"
#include "state/app_state.h"

using namespace std::chrono_literals;

namespace shell::gtk {
namespace {

// Runs the default main context on the test's own thread until done() holds, since bus callbacks
// are delivered only while it is iterated. The iteration does not block, so the deadline is still
// noticed when nothing arrives. done() is tested before the clock, so a condition that already
// holds succeeds whatever the timeout.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// ShowItems declares no out argument, which is why a null return value is a complete reply to it.
const char* kInterface = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup" direction="in"/></method>
</interface></node>)";

// Keeps every ShowItems call without answering it, until told to.
struct SilentFileManager {
  // Returning a value uses up the invocation, so each pointer may be answered only once;
  // answer_all clears the list to keep spent ones from being used again.
  std::vector<GDBusMethodInvocation*> held;
  void answer_all() {
    for (GDBusMethodInvocation* call : held) g_dbus_method_invocation_return_value(call, nullptr);
    held.clear();
  }
};

shell::IpcCall page_call(const std::string& command, const std::string& body) {
  shell::IpcCall c;
  c.command = command;
  c.window_label = "main";
  c.body = body;
  return c;
}

TEST(OpenerCommands, RevealsTheFileManagerNeverAnswersHoldNoThread) {
  ShellOptions options;
  options.app_id = "com.qelvar.recorder.opener-test";
  options.program_name = "qelvar-test";
  auto made = GtkShell::create(options);
  ASSERT_TRUE(made.ok()) << made.error();
  std::unique_ptr<GtkShell> desktop = std::move(made).value();

  test_support::TempDir dir;
  // Settings and data live in the temporary directory, so the test does not touch a user's own
  // files.
  auto app_state = std::make_shared<state::AppState>(dir.path() / "settings.json", dir.path() / "data",
                                                     state::default_settings(), std::vector<library::RecordingItem>{});
  auto app = std::make_shared<state::App>(app_state, desktop.get());
  // invoke_handler is passed no app, so one is installed before the first command and taken out
  // again at the end.
  state::install_app(app);

  SilentFileManager fm;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(bus);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
         GDBusMethodInvocation* call, gpointer data) { static_cast<SilentFileManager*>(data)->held.push_back(call); },
      nullptr, nullptr, {}};
  // Registered before the name is requested, so a caller that finds the name also finds the
  // object. The vtable receives &fm as its data, so fm must outlive the registration.
  const guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0],
                                                         &vtable, &fm, nullptr, nullptr);
  bool owned = false;
  const guint owner = g_bus_own_name_on_connection(
      bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer d) { *static_cast<bool*>(d) = true; }, nullptr, &owned, nullptr);
  ASSERT_TRUE(pump_until([&] { return owned; }));

  // Five reveals of real files, as the library page sends them.
  std::vector<test_support::AnswerLog> reveals(5);
  for (std::size_t i = 0; i < reveals.size(); ++i) {
    const auto file = dir.path() / ("clip " + std::to_string(i) + ".mp4");
    std::ofstream(file) << "x";
    // True means only that the command was taken; its answer arrives later in reveals[i].
    ASSERT_TRUE(commands::invoke_handler(page_call("reveal_path", nlohmann::json{{"path", file.string()}}.dump()),
                                         reveals[i].resolver()));
  }
  // All five calls must be pending at the file manager before the other commands start, or their
  // answers would prove nothing about waiting reveals.
  ASSERT_TRUE(pump_until([&] { return fm.held.size() == reveals.size(); }));

  // While the file manager sits on them (its calls time out after seconds),
  // a task-pool and a blocking-pool command answer.
  test_support::AnswerLog task, blocking;
  ASSERT_TRUE(commands::invoke_handler(page_call("check_update", "{}"), task.resolver()));
  ASSERT_TRUE(commands::invoke_handler(page_call("probe_media", R"({"path":"/tmp/x.mp4"})"), blocking.resolver()));
  // Only the number of answers matters here, so a command that fails, say because /tmp/x.mp4 does
  // not exist, still passes.
  ASSERT_TRUE(pump_until([&] { return task.count() == 1 && blocking.count() == 1; }));
  // Still no reveal answered: the two commands above really did overtake them.
  for (const auto& r : reveals) EXPECT_EQ(r.count(), 0u);

  fm.answer_all();
  // The replies travel back over the bus, so the context has to be pumped again before the reveals
  // can finish.
  ASSERT_TRUE(pump_until([&] {
    for (const auto& r : reveals)
      if (r.count() == 0) return false;
    return true;
  }));
  for (const auto& r : reveals) {
    // A zero wait is enough, because each log is already known to hold an answer.
    const auto answer = r.wait(0ms);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, IpcAnswer::Kind::json);
    EXPECT_EQ(answer->body, "null");
  }

  // The name goes first so that no new caller is sent here, then the object while fm is still
  // alive, and the connection last because both steps use it.
  g_bus_unown_name(owner);
  g_dbus_connection_unregister_object(bus, object);
  g_dbus_node_info_unref(info);
  g_object_unref(bus);
  state::install_app(nullptr);
  // The app was given a bare pointer to the desktop, so this call comes while the desktop still
  // exists.
  app->end_desktop();
}

}  // namespace
}  // namespace shell::gtk
