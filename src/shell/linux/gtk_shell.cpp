#include "shell/linux/gtk_shell.h"

#include <gtk/gtk.h>

#include <atomic>

#include "base/child_process.h"
#include "shell/linux/asset_scheme.h"
#include "shell/linux/automation.h"
#include "shell/linux/page_bridge_script.h"
#include "shell/linux/page_scheme.h"
#include "shell/main_thread.h"

namespace shell::gtk {
namespace {

gboolean drain_main_queue(gpointer) {
  main_thread::drain();
  return G_SOURCE_REMOVE;
}

// Any thread: schedules one drain of the main-thread queue on GLib's loop.
void wake_main_loop() { g_idle_add_full(G_PRIORITY_DEFAULT, drain_main_queue, nullptr, nullptr); }

std::string data_folder(const std::string& base, const std::string& app_id) {
  return base + "/" + app_id + "/webkit";
}

}  // namespace

Result<std::unique_ptr<GtkShell>> GtkShell::create(const ShellOptions& options) {
  if (!options.program_name.empty()) g_set_prgname(options.program_name.c_str());
  // The web process paints our pages on the CPU also where WebKit composites
  // them (the see-through windows): they are light, and painting with a
  // software GL, as in virtual machines, is several times slower. Set before
  // the web process starts, which inherits it; a value of the user's stays.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // The web process paints on several threads (Skia's, the software GL's),
  // each with a malloc arena of its own, and what a closed see-through
  // window freed stays in those arenas: about 40 MB more after every
  // recording's bar, frame and overlays. Two arenas hand it back. Our own
  // children (the capture helper, ffmpeg) encode faster with glibc's
  // default, so they are spawned without it.
  if (!g_getenv("MALLOC_ARENA_MAX")) {
    g_setenv("MALLOC_ARENA_MAX", "2", TRUE);
    base::keep_from_children("MALLOC_ARENA_MAX");
  }
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display (is DISPLAY set?)");
  std::unique_ptr<GtkShell> desktop(new GtkShell(options));
  desktop->build();
  return desktop;
}

GtkShell::GtkShell(const ShellOptions& options) : options_(options), tray_(options.app_id) {}

void GtkShell::build() {
  main_thread::bind(wake_main_loop);

  auto* manager = webkit_website_data_manager_new(
      "base-data-directory", data_folder(g_get_user_data_dir(), options_.app_id).c_str(), "base-cache-directory",
      data_folder(g_get_user_cache_dir(), options_.app_id).c_str(), nullptr);
  context_ = adopt_object(webkit_web_context_new_with_website_data_manager(manager));
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  for (const char* scheme : {"app", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }

  content_manager_ = adopt_object(webkit_user_content_manager_new());
  const char* only_our_pages[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(std::string(page_bridge_script).c_str(),
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, only_our_pages,
                                                    nullptr);
  webkit_user_content_manager_add_script(content_manager_.get(), script);
  webkit_user_script_unref(script);
  if (media_server_.start()) {
    const std::string media = "Object.defineProperty(window, '__qelvarMediaBase', {value: '" + media_server_.base_url() + "'});";
    WebKitUserScript* media_script = webkit_user_script_new(media.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, only_our_pages,
                                                            nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), media_script);
    webkit_user_script_unref(media_script);
  }

  auto make_settings = [this](WebKitHardwareAccelerationPolicy policy) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.automation);
    webkit_settings_set_hardware_acceleration_policy(settings, policy);
    return adopt_object(settings);
  };
  // Our pages are light; drawing them without GPU compositing costs little,
  // starts faster and keeps a GL stack (with a software GL, well over 100 MB)
  // out of every process.
  settings_ = make_settings(WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Except a see-through page over a compositor: drawn without compositing,
  // WebKit paints each frame over the last one, so the translucent parts grow
  // darker with every repaint and what moved leaves its trail. Composited, each
  // frame starts from clear.
  see_through_settings_ = make_settings(WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);

  WebEnvironment env{context_.get(), content_manager_.get(), settings_.get(), see_through_settings_.get(),
                     options_.automation};
  windows_ = std::make_unique<GtkWindows>(env);
  dialogs_ = std::make_unique<GtkDialogs>(*windows_);
  page_commands_ = std::make_unique<PageCommands>(*windows_, *dialogs_);
  ipc_ = std::make_unique<IpcBridge>(*windows_, *page_commands_, options_.automation);

  webkit_web_context_register_uri_scheme(
      context_.get(), "app",
      [](WebKitURISchemeRequest* request, gpointer data) {
        handle_page_request(request, *static_cast<GtkShell*>(data)->ipc_);
      },
      this, nullptr);
  webkit_web_context_register_uri_scheme(
      context_.get(), "asset",
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        handle_asset_request(request, self->asset_scope_, *self->windows_);
      },
      this, nullptr);
  if (options_.automation) enable_automation(context_.get(), *windows_, options_.program_name);

  install_default_window_icon();
  color_scheme_ = std::make_unique<DesktopColorScheme>();

  loop_ = g_main_loop_new(nullptr, FALSE);
  detail::set_current_shell(this);
}

GtkShell::~GtkShell() {
  windows_->destroy_all();
  // Let WebKit finish what the closed views left (their answers, their
  // processes' goodbyes) before the context goes.
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  main_thread::unbind();
  if (loop_) g_main_loop_unref(loop_);
}

int GtkShell::run() {
  g_main_loop_run(loop_);
  // Hands what we offered on the clipboard to a clipboard manager, where one
  // runs, so that a copy survives our exit (returns at once without one).
  if (GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) gtk_clipboard_store(clipboard);
  return exit_code_;
}

void GtkShell::quit(int exit_code) {
  run_on_main([this, exit_code] {
    exit_code_ = exit_code;
    g_main_loop_quit(loop_);
  });
}

}  // namespace shell::gtk

namespace shell {

Result<std::unique_ptr<Shell>> create_shell(const ShellOptions& options) {
  auto desktop = gtk::GtkShell::create(options);
  if (!desktop) return fail(desktop.error());
  return std::unique_ptr<Shell>(std::move(desktop).value());
}

}  // namespace shell
