/*
 * Opens files and addresses with the desktop's default programs, and shows a file in its folder.
 * Each request runs on the main thread and puts its callback in a heap-allocated Pending, which
 * passes through the asynchronous calls as their data. Whoever holds the Pending must pass it on
 * or end it with finish(), which reports the outcome and frees it.
 */
#include "shell/linux/gtk_opener.h"

#include <gtk/gtk.h>

#include <filesystem>

#include "shell/linux/gobject_ptr.h"
#include "shell/main_thread.h"

namespace shell::gtk {
namespace {

struct Pending {
  Opener::Done done;
  std::string folder_uri;  // reveal: what to open when the file manager cannot show the file
};

// Takes ownership of p, so it must be called once for each Pending. An empty Outcome reports
// success.
void finish(Pending* p, Outcome status) {
  std::unique_ptr<Pending> owned(p);
  if (owned->done) owned->done(std::move(status));
}

std::string uri_for_path(const std::string& path) {
  auto file = adopt_object(g_file_new_for_path(path.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  return uri ? uri.get() : std::string();
}

// Takes over pending; GIO's callback finishes it on success and on failure. The uri is a copy, so
// it may come from pending itself.
void launch(std::string uri, Pending* pending) {
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), G_APP_LAUNCH_CONTEXT(context), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        GErrorPtr error;
        if (g_app_info_launch_default_for_uri_finish(result, error.out()))
          finish(static_cast<Pending*>(data), {});
        else
          finish(static_cast<Pending*>(data), fail(error.message()));
      },
      pending);
  g_object_unref(context);
}


}  // namespace

void GtkOpener::open_path(std::string path, Done done) {
  run_on_main([path = std::move(path), done = std::move(done)] {
    if (path.empty()) {
      if (done) done(fail("no path given"));
      return;
    }
    std::error_code ec;
    // Checked here so that the caller gets a clear message with the path; the error code keeps a
    // failed lookup from throwing.
    if (!std::filesystem::exists(path, ec)) {
      if (done) done(fail("文件不存在：" + path));
      return;
    }
    launch(uri_for_path(path), new Pending{done, {}});
  });
}

void GtkOpener::open_url(std::string url, Done done) {
  run_on_main([url = std::move(url), done = std::move(done)] { launch(url, new Pending{done, {}}); });
}

void GtkOpener::reveal_path(std::string path, Done done) {
  run_on_main([path = std::move(path), done = std::move(done)] {
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) {
      if (done) done(fail("文件不存在：" + path));
      return;
    }
    std::filesystem::path p(path);
    // For "/videos/clip.mp4" the fallback is the folder "/videos"; a path without a parent part
    // falls back to itself.
    auto* pending = new Pending{done, uri_for_path(p.has_parent_path() ? p.parent_path().string() : path)};
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
      launch(pending->folder_uri, pending);
      return;
    }
    // "^as" reads a null-terminated array, hence the second entry. g_variant_new copies the
    // strings, so these locals may go before the call completes.
    const char* uris[] = {nullptr, nullptr};
    std::string uri = uri_for_path(path);
    uris[0] = uri.c_str();
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* pending = static_cast<Pending*>(data);
          GErrorPtr error;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
          if (reply) {
            g_variant_unref(reply);
            finish(pending, {});
            return;
          }
          // No file manager on the bus: open the folder instead.
          launch(pending->folder_uri, pending);
        },
        pending);
    // The call in progress holds its own reference to the connection.
    g_object_unref(bus);
  });
}

}  // namespace shell::gtk
