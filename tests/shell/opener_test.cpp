// Revealing a file goes to the file manager's D-Bus interface (a stand-in
// owns org.freedesktop.FileManager1 on the test bus); opening a missing path
// fails with a message instead of launching anything.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "shell/linux/gtk_opener.h"
#include "shell/main_thread.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace shell::gtk {
namespace {

// Polls done() between non-blocking turns of the default context, sleeping a millisecond to spare
// the processor. It returns false once the timeout has passed, so a lost callback fails the test
// instead of hanging it.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Removes itself after one run; each wake adds a fresh idle source.
gboolean drain(gpointer) {
  main_thread::drain();
  return G_SOURCE_REMOVE;
}

struct FileManager {
  std::vector<std::string> shown;
  guint owner = 0, object = 0;
  GDBusConnection* bus = nullptr;
};

const char* kInterface = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup" direction="in"/></method>
</interface></node>)";

TEST(Opener, RevealAsksTheFileManagerAndMissingPathsFail) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // Makes this thread the main one. Work may be posted from another thread, and g_idle_add can be
  // called from there; the source it adds runs when pump_until iterates the default context.
  main_thread::bind([] { g_idle_add(drain, nullptr); });

  FileManager fm;
  fm.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(fm.bus);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
         GDBusMethodInvocation* call, gpointer data) {
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        // The "as" gives a newly allocated iterator that must be freed below, while "&s" only
        // borrows text from params. Pushing into shown copies each uri, so it outlives the call.
        g_variant_get(params, "(as&s)", &uris, &startup);
        const gchar* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri)) static_cast<FileManager*>(data)->shown.push_back(uri);
        g_variant_iter_free(uris);
        // Unlike a silent file manager, this one replies at once, which lets the reveal complete.
        g_dbus_method_invocation_return_value(call, nullptr);
      },
      nullptr, nullptr, {}};
  fm.object = g_dbus_connection_register_object(fm.bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable,
                                                &fm, nullptr, nullptr);
  bool owned = false;
  fm.owner = g_bus_own_name_on_connection(
      fm.bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer d) { *static_cast<bool*>(d) = true; }, nullptr, &owned, nullptr);
  ASSERT_TRUE(pump_until([&] { return owned; }));

  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/qelvar-opener-XXXXXX";
  fs::path dir = ::mkdtemp(pattern);
  // Chosen for what a uri must escape: each Chinese character becomes three bytes (录 is
  // %E5%BD%95), the space %20 and the hash %23. Left bare, the hash would begin a fragment and cut
  // the path short.
  fs::path file = dir / "录屏 #1.mp4";
  std::ofstream(file) << "x";

  GtkOpener opener;
  std::optional<Outcome> revealed;
  // From a worker thread, as the core's commands may call it.
  std::thread([&] { opener.reveal_path(file.string(), [&](Outcome o) { revealed = o; }); }).join();
  // The worker was joined before any pumping, so reveal_path has to return without waiting for the
  // main loop; its outcome is collected here.
  ASSERT_TRUE(pump_until([&] { return revealed.has_value(); }));
  EXPECT_TRUE(revealed->ok()) << revealed->error();
  EXPECT_EQ(fm.shown, std::vector<std::string>{"file://" + dir.string() + "/%E5%BD%95%E5%B1%8F%20%231.mp4"});

  std::optional<Outcome> opened, shown_missing;
  opener.open_path((dir / "missing.mp4").string(), [&](Outcome o) { opened = o; });
  opener.reveal_path((dir / "missing.mp4").string(), [&](Outcome o) { shown_missing = o; });
  ASSERT_TRUE(pump_until([&] { return opened && shown_missing; }));
  EXPECT_FALSE(opened->ok());
  EXPECT_FALSE(shown_missing->ok());
  // Still just the first file: the missing path was turned down without asking the file manager.
  EXPECT_EQ(fm.shown.size(), 1u);

  g_bus_unown_name(fm.owner);
  g_dbus_connection_unregister_object(fm.bus, fm.object);
  g_dbus_node_info_unref(info);
  g_object_unref(fm.bus);
  fs::remove_all(dir);
  // Unbound only after both missing-path callbacks have arrived, so nothing this test waits for
  // still needs the queue.
  main_thread::unbind();
}

}  // namespace
}  // namespace shell::gtk
