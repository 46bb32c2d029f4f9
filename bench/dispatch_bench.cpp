// How long `list_windows` waits while the desktop's file manager does not
// answer: five `reveal_path` calls go to a stand-in owning
// org.freedesktop.FileManager1 on the bus that never replies (the desktop's
// own call times out after 5 s), then `list_windows` runs the real capture
// helper. Printed beside the same `list_windows` with nothing pending, as the
// floor. 5 rounds, median.
//
//   bench_dispatch     (needs a display and a session bus; bench/run provides them)
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/invoke.h"
#include "shell/linux/gtk_shell.h"
#include "state/app.h"
#include "state/app_state.h"

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

const char* kInterface = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup" direction="in"/></method>
</interface></node>)";

struct Held {
  std::vector<GDBusMethodInvocation*> calls;
};

struct Answered {
  bool done = false;
};

shell::IpcCall page_call(const std::string& command, const std::string& body) {
  shell::IpcCall c;
  c.command = command;
  c.window_label = "main";
  c.body = body;
  return c;
}

bool pump_until(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Milliseconds until list_windows answers.
double time_list_windows() {
  auto answered = std::make_shared<Answered>();
  const auto start = Clock::now();
  commands::invoke_handler(page_call("list_windows", "{}"),
                           shell::IpcResolver([answered](shell::IpcAnswer) { answered->done = true; }));
  if (!pump_until([&] { return answered->done; })) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  shell::ShellOptions options;
  options.app_id = "com.qelvar.recorder.bench";
  options.program_name = "qelvar-bench";
  auto made = shell::gtk::GtkShell::create(options);
  if (!made.ok()) {
    std::fprintf(stderr, "bench_dispatch: %s\n", made.error().c_str());
    return 1;
  }
  std::unique_ptr<shell::gtk::GtkShell> desktop = std::move(made).value();
  const fs::path dir = fs::temp_directory_path() / "qelvar-bench-dispatch";
  fs::create_directories(dir);
  auto app_state = std::make_shared<state::AppState>(dir / "settings.json", dir / "data", state::default_settings(),
                                                     std::vector<library::RecordingItem>{});
  auto app = std::make_shared<state::App>(app_state, desktop.get());
  state::install_app(app);

  Held held;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
         GDBusMethodInvocation* call, gpointer data) { static_cast<Held*>(data)->calls.push_back(call); },
      nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, &held,
                                    nullptr, nullptr);
  bool owned = false;
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer d) { *static_cast<bool*>(d) = true; }, nullptr, &owned, nullptr);
  if (!pump_until([&] { return owned; })) return 1;
  const fs::path file = dir / "clip.mp4";
  std::ofstream(file) << "x";

  (void)time_list_windows();  // warm-up: the first helper run loads its libraries
  std::vector<double> floor, hanging;
  for (int round = 0; round < 5; ++round) {
    floor.push_back(time_list_windows());
    for (int i = 0; i < 5; ++i)
      commands::invoke_handler(page_call("reveal_path", "{\"path\":\"" + file.string() + "\"}"),
                               shell::IpcResolver([](shell::IpcAnswer) {}));
    // All five reach the stand-in at once when no thread waits for them;
    // otherwise the pool's threads do (one second is plenty for either).
    (void)pump_until([&] { return held.calls.size() == 5; }, std::chrono::seconds(1));
    hanging.push_back(time_list_windows());
    // Answer what reached the stand-in, and what still comes (reveals that
    // had waited for a thread), until all five are answered.
    int answered = 0;
    (void)pump_until([&] {
      for (GDBusMethodInvocation* call : held.calls) g_dbus_method_invocation_return_value(call, nullptr);
      answered += static_cast<int>(held.calls.size());
      held.calls.clear();
      return answered >= 5;
    });
  }
  std::printf("list_windows, nothing pending:                 %8.1f ms (median of 5)\n", median(floor));
  std::printf("list_windows, 5 reveals the file manager holds: %8.1f ms (median of 5)   ratio %.2f\n",
              median(hanging), median(hanging) / median(floor));
  state::install_app(nullptr);
  app->end_desktop();
  fs::remove_all(dir);
  return 0;
}
