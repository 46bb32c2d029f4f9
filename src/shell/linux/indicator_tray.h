#pragma once
// The tray icon as a StatusNotifierItem through libayatana-appindicator3, its
// menu exported over D-Bus (com.canonical.dbusmenu). Main thread only, as
// the Tray base requires of the *_on_main calls.
//
// Indicators have no tooltip setter and send no clicks on the icon: the
// tooltip is the indicator's title (hosts show it on hover), the tray title
// is its label, and a middle click ("secondary activate") chooses the first
// item while a recording runs ("stop").
#include <gtk/gtk.h>

#include <string>

#include "shell/tray.h"

typedef struct _AppIndicator AppIndicator;

namespace shell::gtk {

class IndicatorTray final : public Tray {
 public:
  explicit IndicatorTray(std::string app_id);
  ~IndicatorTray() override;

  bool accepts_accelerator(const std::string& accelerator) const override;
  // A menu item was activated (main thread).
  void item_activated(const std::string& id) const { menu_chosen(id); }

 protected:
  Outcome create_on_main(const TrayState& state) override;
  void show_on_main(const TrayState& state) override;

 private:
  void rebuild_menu(const TrayState& state);
  bool write_icons();

  std::string app_id_;
  std::string icon_dir_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkAccelGroup* accel_group_ = nullptr;
  TrayState shown_;
};

}  // namespace shell::gtk
