#pragma once
// The tray and the global shortcuts of the headless desktop (see
// headless_shell.h): they keep what was asked of them and let a test play the
// user (choose a menu item, press a combination, hold a combination in
// another program). Safe from any thread; handlers run on the main thread.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/global_shortcuts.h"
#include "shell/tray.h"

namespace shell {

class HeadlessTray final : public Tray {
 public:
  // Makes the next create() fail (empty: succeed).
  void fail_creation(std::string message);
  // The user picks the item with this id (the handler runs on the main thread).
  void user_chooses(const std::string& id);
  // How many times the menu was replaced since the tray was created.
  int menu_builds() const;

 protected:
  Outcome create_on_main(const TrayState& state) override;
  void show_on_main(const TrayState& state) override;

 private:
  mutable std::mutex mutex_;
  std::string creation_failure_;
  std::vector<TrayMenuEntry> last_menu_;
  int menu_builds_ = 0;
};

class HeadlessGlobalShortcuts final : public GlobalShortcuts {
 public:
  // Identities (Accelerator::identity) registered now, in registration order.
  std::vector<std::string> registered() const;
  // Another program holds this combination: registering it fails.
  void hold_elsewhere(const Accelerator& shortcut);
  // The user presses (and releases) the combination; the handler runs on the
  // main thread only while it is registered.
  void user_presses(const Accelerator& shortcut);
  void user_releases(const Accelerator& shortcut);
  int unregister_count() const;

 protected:
  Outcome register_on_main(const Accelerator& shortcut) override;
  void unregister_all_on_main() override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> registered_;
  std::set<std::string> held_elsewhere_;
  int unregister_count_ = 0;
};

}  // namespace shell
