#pragma once
// How the program's windows look on the desktop: the application icon as
// every window's default icon, and the desktop's light or dark colour scheme
// handed to GTK (gtk-application-prefer-dark-theme), which WebKit passes on
// to the pages as prefers-color-scheme.
//
// Main thread only.
#include <gio/gio.h>

#include <cstdint>
#include <optional>

#include "shell/linux/color_scheme_choice.h"
#include "shell/linux/gobject_ptr.h"

namespace shell::gtk {

// Sets the default window icon list from the packaged application icon,
// scaled to the sizes window managers and task bars ask for. False when the
// picture is missing or cannot be decoded.
bool install_default_window_icon();

// Follows the desktop's colour scheme for the life of the object: asks the
// portal once, listens to its changes and to changes of the GTK theme name.
class DesktopColorScheme {
 public:
  DesktopColorScheme();
  ~DesktopColorScheme();
  DesktopColorScheme(const DesktopColorScheme&) = delete;
  DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

 private:
  static void on_bus(GObject* source, GAsyncResult* result, gpointer self);
  static void on_read(GObject* source, GAsyncResult* result, gpointer self);
  static void on_portal_signal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                               gpointer self);
  static void on_theme_name(GObject*, GParamSpec*, gpointer self);
  void apply();

  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> bus_;
  guint signal_id_ = 0;
  gulong theme_handler_ = 0;
  std::optional<std::uint32_t> portal_;
};

}  // namespace shell::gtk
