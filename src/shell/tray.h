#pragma once
// The tray icon (a StatusNotifierItem on Linux desktops) and its menu.
//
// The public calls may be made from any thread: each is carried to the main
// thread and runs there in the order it was made (nothing waits for it).
// The handlers run on the main thread. Back ends implement the *_on_main calls,
// which always run on the main thread.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell {

enum class TrayIcon {
  idle,       // monochrome, tinted by the panel
  recording,  // red
};

struct TrayMenuEntry {
  bool separator = false;
  std::string id;    // what the menu handler receives
  std::string text;
  bool enabled = true;
  std::string accelerator;  // shown beside the text; empty: none
};

struct TrayState {
  bool created = false;
  TrayIcon icon = TrayIcon::idle;
  std::string tooltip;
  std::optional<std::string> title;  // the text shown beside the icon
  std::vector<TrayMenuEntry> menu;
};

class Tray {
 public:
  virtual ~Tray() = default;

  using MenuHandler = std::function<void(const std::string& id)>;

  // Creates the icon with its menu; fails when the desktop cannot show one.
  // Waits for the main thread (at most 5 s) so that its failure is known.
  Outcome create(TrayIcon icon, std::string tooltip, std::vector<TrayMenuEntry> menu);
  void set_icon(TrayIcon icon);
  void set_tooltip(std::string tooltip);
  void set_title(std::optional<std::string> title);
  void set_menu(std::vector<TrayMenuEntry> menu);
  void set_menu_handler(MenuHandler handler);

  // Whether the menu can show this accelerator text (any thread).
  virtual bool accepts_accelerator(const std::string& accelerator) const;

  // What the tray shows now, as last set (any thread).
  TrayState state() const;

 protected:
  virtual Outcome create_on_main(const TrayState& state) = 0;
  virtual void show_on_main(const TrayState& state) = 0;
  // For back ends: the handler, called on the main thread.
  void menu_chosen(const std::string& id) const;

 private:
  void update(const std::function<void(TrayState&)>& change);

  mutable std::mutex mutex_;
  TrayState state_;
  MenuHandler handler_;
};

}  // namespace shell
