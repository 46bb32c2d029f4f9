/*
 * Decodes the packaged icon into GTK's default icon list, and turns the desktop's colour
 * preference into one GTK setting. The constructor first decides from the theme name, then asks
 * for the session bus; on_bus subscribes to changes and sends the Read, and on_read and
 * on_portal_signal store the value in portal_. Those two and a theme change all end in apply(),
 * which works from the state held at that moment. The callbacks carry a bare pointer to the
 * object, so the destructor has to cut them off.
 */
#include "shell/linux/desktop_appearance.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <string_view>

#include "shell/linux/embedded_web.h"

namespace shell::gtk {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* portal_settings = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";

// The packaged icon, the same file the pages show.
constexpr std::string_view icon_path = "/assets/app-icon.png";

// A color-scheme value, unwrapped from the variants the portal puts around it.
std::optional<std::uint32_t> color_scheme_value(GVariant* v) {
  // Takes over the caller's reference to v, and each layer is released once its content is held.
  // Read's answer can arrive as a variant inside a variant: on_read then passes <uint32 1>, one
  // turn unwraps it, and the result is 1. A plain uint32 skips the loop.
  while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<std::uint32_t> value;
  // Another type, or null, leaves the result empty, so prefers_dark falls back to the theme name.
  if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) value = g_variant_get_uint32(v);
  if (v) g_variant_unref(v);
  return value;
}

}  // namespace

bool install_default_window_icon() {
  GBytes* bytes = embedded_web_file(icon_path);
  if (!bytes) return false;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gsize size = 0;
  const auto* data = static_cast<const guchar*>(g_bytes_get_data(bytes, &size));
  // Closing tells the loader that the data is complete; a truncated picture can pass the write and
  // fail here.
  bool ok = gdk_pixbuf_loader_write(loader, data, size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr);
  g_bytes_unref(bytes);
  GdkPixbuf* picture = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!picture) {
    if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return false;
  }
  GList* icons = nullptr;
  for (int s : {16, 24, 32, 48, 64, 128}) {
    icons = g_list_append(icons, gdk_pixbuf_scale_simple(picture, s, s, GDK_INTERP_HYPER));
  }
  // The picture belongs to the loader, so the list needs a reference of its own: g_list_free_full
  // below drops one for each entry, the six scaled copies and this original.
  icons = g_list_append(icons, g_object_ref(picture));
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
  g_object_unref(loader);
  return true;
}

DesktopColorScheme::DesktopColorScheme() : cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  theme_handler_ =
      g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name", G_CALLBACK(on_theme_name), this);
  // Gives the windows a scheme from the theme name at once, before the portal has answered.
  apply();
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), on_bus, this);
}

DesktopColorScheme::~DesktopColorScheme() {
  // A cancelled call still runs its callback later, when this object is gone. Its finish function
  // then returns null, and on_bus and on_read return before they touch the pointer.
  g_cancellable_cancel(cancellable_.get());
  if (signal_id_ && bus_) g_dbus_connection_signal_unsubscribe(bus_.get(), signal_id_);
  if (theme_handler_) g_signal_handler_disconnect(gtk_settings_get_default(), theme_handler_);
}

void DesktopColorScheme::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (!bus) return;  // cancelled, or no session bus: the theme name decides
  auto* self = static_cast<DesktopColorScheme*>(data);
  self->bus_ = GObjectPtr<GDBusConnection>::adopt(bus);
  // Subscribed before the Read is sent, so that a change made between the two is not missed. The
  // appearance argument filters on the signal's first string, the namespace.
  self->signal_id_ = g_dbus_connection_signal_subscribe(bus, portal_name, portal_settings, "SettingChanged",
                                                        portal_path, appearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                                        on_portal_signal, self, nullptr);
  // No auto-start: a desktop without the portal answers at once.
  g_dbus_connection_call(bus, portal_name, portal_path, portal_settings, "Read",
                         g_variant_new("(ss)", appearance, "color-scheme"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, self->cancellable_.get(), on_read, self);
}

void DesktopColorScheme::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!answer) return;  // cancelled, or no portal
  GVariant* value = nullptr;
  g_variant_get(answer, "(v)", &value);
  g_variant_unref(answer);
  auto* self = static_cast<DesktopColorScheme*>(data);
  self->portal_ = color_scheme_value(value);
  self->apply();
}

void DesktopColorScheme::on_portal_signal(GDBusConnection*, const char*, const char*, const char*, const char*,
                                          GVariant* parameters, gpointer data) {
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  // "&s" borrows the strings from parameters, while "v" hands over a new reference, which
  // color_scheme_value or the else branch must drop.
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  auto* self = static_cast<DesktopColorScheme*>(data);
  if (std::string_view(ns) == appearance && std::string_view(key) == "color-scheme") {
    self->portal_ = color_scheme_value(value);
    self->apply();
  } else {
    g_variant_unref(value);
  }
}

void DesktopColorScheme::on_theme_name(GObject*, GParamSpec*, gpointer data) {
  static_cast<DesktopColorScheme*>(data)->apply();
}

void DesktopColorScheme::apply() {
  GtkSettings* settings = gtk_settings_get_default();
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-theme-name", &theme, nullptr);
  bool dark = prefers_dark(portal_, theme ? theme : "");
  g_free(theme);
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  // Written only on a real change, so that GTK does not announce a new value and restyle for
  // nothing.
  if ((current != FALSE) != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace shell::gtk
