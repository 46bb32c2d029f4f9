/*
 * Keeps a panel indicator and its GTK menu in step with a TrayState. Creation writes two SVG icons
 * to a directory, makes an indicator that looks its icons up there, then calls show_on_main, which
 * compares the new state with shown_ and sends what differs. A changed menu is rebuilt whole, and
 * its items report their id through item_activated to menu_chosen. shown_ records what the panel
 * was last told, so it has to be updated after a push.
 */
#include "shell/linux/indicator_tray.h"

#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "shell/accelerator.h"

namespace shell::gtk {

namespace {

// The viewfinder: four corner brackets around a disc. The idle icon is a
// symbolic one (panels tint it to their text colour); the recording icon is
// red with a slightly larger disc.
constexpr const char* idle_svg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 44 44'>"
    "<g fill='none' stroke='#bebebe' stroke-width='4' stroke-linecap='square'>"
    "<path d='M4 14V4h10M30 4h10v10M40 30v10H30M14 40H4V30'/></g>"
    "<circle cx='22' cy='22' r='8' fill='#bebebe'/></svg>";
constexpr const char* recording_svg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 44 44'>"
    "<g fill='none' stroke='#ff3b30' stroke-width='4' stroke-linecap='square'>"
    "<path d='M4 14V4h10M30 4h10v10M40 30v10H30M14 40H4V30'/></g>"
    "<circle cx='22' cy='22' r='10' fill='#ff3b30'/></svg>";

// The same name serves write_icons as a file name (plus ".svg") and the indicator as a lookup key,
// so the two uses must agree. The "-symbolic" ending is the icon theme convention that permits
// tinting.
constexpr const char* idle_icon_name = "qelvar-tray-idle-symbolic";
constexpr const char* recording_icon_name = "qelvar-tray-recording";

const char* icon_name(TrayIcon icon) { return icon == TrayIcon::recording ? recording_icon_name : idle_icon_name; }

// "CmdOrCtrl+Shift+A" → the key and modifiers GTK understands; false when
// the text is no accelerator the menu can show.
bool to_gtk_accelerator(const std::string& text, guint* key, GdkModifierType* mods) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return false;
  const Accelerator& a = parsed.value();
  std::string name = a.key;
  // GDK looks keys up by keysym name, so named keys and punctuation are translated first. A key
  // without a row goes on to the steps below unchanged.
  static const std::pair<const char*, const char*> names[] = {
      {"Enter", "Return"}, {"Escape", "Escape"}, {"Backspace", "BackSpace"}, {"PageUp", "Page_Up"},
      {"PageDown", "Page_Down"}, {"PrintScreen", "Print"}, {"Plus", "plus"}, {",", "comma"}, {".", "period"},
      {"/", "slash"}, {";", "semicolon"}, {"'", "apostrophe"}, {"[", "bracketleft"}, {"]", "bracketright"},
      {"\\", "backslash"}, {"-", "minus"}, {"=", "equal"}, {"`", "grave"}, {"Space", "space"},
      {"NumpadAdd", "KP_Add"}, {"NumpadSubtract", "KP_Subtract"}, {"NumpadMultiply", "KP_Multiply"},
      {"NumpadDivide", "KP_Divide"}, {"NumpadDecimal", "KP_Decimal"}, {"CapsLock", "Caps_Lock"}};
  // The loop runs on after a match, so a new row must not produce a name that a later row would
  // translate again.
  for (const auto& [ours, theirs] : names) {
    if (name == ours) name = theirs;
  }
  // "Numpad7" has seven characters and becomes "KP_7". Longer ones such as "NumpadAdd" were
  // already replaced by the table.
  if (name.starts_with("Numpad") && name.size() == 7) name = std::string("KP_") + name.back();
  // GDK has separate keysyms for "A" and "a". The lower-case one is used because Shift is carried
  // in the modifier mask.
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
  const guint keyval = gdk_keyval_from_name(name.c_str());
  // An unknown name yields GDK_KEY_VoidSymbol. The outputs are written after this check, so on
  // false the caller's values stay as they were.
  if (keyval == GDK_KEY_VoidSymbol || keyval == 0) return false;
  guint m = 0;
  if (a.modifiers & modifier_ctrl) m |= GDK_CONTROL_MASK;
  if (a.modifiers & modifier_alt) m |= GDK_MOD1_MASK;
  if (a.modifiers & modifier_shift) m |= GDK_SHIFT_MASK;
  if (a.modifiers & modifier_super) m |= GDK_SUPER_MASK;
  *key = keyval;
  *mods = static_cast<GdkModifierType>(m);
  return true;
}

// Allocated for one menu item and freed together with its signal handler. The tray pointer is
// borrowed.
struct ItemData {
  IndicatorTray* tray;
  std::string id;
};

}  // namespace

IndicatorTray::IndicatorTray(std::string app_id) : app_id_(std::move(app_id)) {}

// The menu reference comes from g_object_ref_sink, the others from their constructors. Pointers
// are still null if creation failed early.
IndicatorTray::~IndicatorTray() {
  if (indicator_) g_object_unref(indicator_);
  if (menu_) g_object_unref(menu_);
  if (accel_group_) g_object_unref(accel_group_);
}

// Runs the same conversion as rebuild_menu and drops the result, so an accepted text is one the
// menu can show.
bool IndicatorTray::accepts_accelerator(const std::string& accelerator) const {
  guint key = 0;
  GdkModifierType mods{};
  return to_gtk_accelerator(accelerator, &key, &mods);
}

bool IndicatorTray::write_icons() {
  const char* runtime = g_get_user_runtime_dir();
  std::filesystem::path dir = std::filesystem::path(runtime ? runtime : g_get_tmp_dir()) / (app_id_ + "-icons");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  // Truncating rewrites files left by an earlier run, so a changed SVG takes effect.
  for (const auto& [name, svg] : {std::pair{idle_icon_name, idle_svg}, std::pair{recording_icon_name, recording_svg}}) {
    std::ofstream out(dir / (std::string(name) + ".svg"), std::ios::binary | std::ios::trunc);
    out << svg;
    if (!out) return false;
  }
  icon_dir_ = dir.string();
  return true;
}

Outcome IndicatorTray::create_on_main(const TrayState& state) {
  if (indicator_) return Outcome::success();
  // Has to come first: it sets icon_dir_, which the constructor call below reads.
  if (!write_icons()) return fail("无法写入托盘图标");
  indicator_ = app_indicator_new_with_path(app_id_.c_str(), icon_name(state.icon),
                                           APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str());
  if (!indicator_) return fail("无法创建托盘图标");
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  // Needed before show_on_main, because rebuild_menu attaches this group to the menu.
  accel_group_ = gtk_accel_group_new();
  show_on_main(state);
  return Outcome::success();
}

void IndicatorTray::rebuild_menu(const TrayState& state) {
  GtkWidget* menu = gtk_menu_new();
  // A new widget has a floating reference. Sinking it makes it ours, to be released when the next
  // menu replaces this one or in the destructor.
  g_object_ref_sink(menu);
  gtk_menu_set_accel_group(GTK_MENU(menu), accel_group_);
  GtkWidget* first_item = nullptr;
  for (const TrayMenuEntry& entry : state.menu) {
    if (entry.separator) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    guint key = 0;
    GdkModifierType mods{};
    if (!entry.accelerator.empty() && to_gtk_accelerator(entry.accelerator, &key, &mods)) {
      // Shown beside the text; the global shortcuts do the work.
      gtk_widget_add_accelerator(item, "activate", accel_group_, key, mods, GTK_ACCEL_VISIBLE);
    }
    auto* data = new ItemData{this, entry.id};
    // The second lambda is the closure's destroy notifier: it deletes the ItemData when the
    // handler goes away with its item.
    g_signal_connect_data(
        item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
          auto* d = static_cast<ItemData*>(p);
          d->tray->item_activated(d->id);
        }),
        data, +[](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    if (!first_item) first_item = item;
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  // A middle click stops a running recording: the first item is "stop" then.
  const bool recording = !state.menu.empty() && state.menu.front().id == "stop";
  // Null clears the target that an earlier recording may have left.
  app_indicator_set_secondary_activate_target(indicator_, recording ? first_item : nullptr);
  // The old menu is let go after the indicator has been given the new one. On the first build
  // there is none.
  if (menu_) g_object_unref(menu_);
  menu_ = menu;
}

void IndicatorTray::show_on_main(const TrayState& state) {
  if (!indicator_) return;
  if (!shown_.created || shown_.icon != state.icon) {
    app_indicator_set_icon_full(indicator_, icon_name(state.icon),
                                state.icon == TrayIcon::recording ? "录制中" : "Ombrel");
  }
  if (!shown_.created || shown_.tooltip != state.tooltip) app_indicator_set_title(indicator_, state.tooltip.c_str());
  if (!shown_.created || shown_.title != state.title) {
    const std::string label = state.title.value_or("");
    // The last argument is a width guide: the panel reserves room for "00:00:00", so the label
    // does not shift as digits change.
    app_indicator_set_label(indicator_, label.c_str(), label.empty() ? "" : "00:00:00");
  }
  // Sizes are compared first because the loop indexes both lists. A change of title alone, such as
  // a running clock, thus leaves the menu in place.
  bool same_menu = shown_.created && shown_.menu.size() == state.menu.size();
  for (std::size_t i = 0; same_menu && i < state.menu.size(); ++i) {
    const TrayMenuEntry &a = shown_.menu[i], &b = state.menu[i];
    same_menu = a.separator == b.separator && a.id == b.id && a.text == b.text && a.enabled == b.enabled &&
                a.accelerator == b.accelerator;
  }
  if (!same_menu) rebuild_menu(state);
  shown_ = state;
  // Set after the copy, which overwrites this flag with the one in the caller's state.
  shown_.created = true;
}

}  // namespace shell::gtk
