#pragma once
// Global shortcuts on X11: passive key grabs on the root window.
//
// Each combination is grabbed with every mix of the lock modifiers (Caps
// Lock, Num Lock, Scroll Lock), so it works whatever lock is on; a grab that
// another client already holds (BadAccess) fails that combination only. Auto-
// repeat is made detectable, so a held key reports one press; keyboard
// mapping changes grab everything again. Main thread only.
#include <gdk/gdk.h>

#include <map>
#include <set>
#include <vector>

#include "shell/global_shortcuts.h"

namespace shell::gtk {

class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  X11GlobalShortcuts();
  ~X11GlobalShortcuts() override;

  // Installs the event filter (main thread, after GTK is up).
  void start();

  // The filter's work; public for the C callback.
  GdkFilterReturn filter(void* xevent);

 protected:
  Outcome register_on_main(const Accelerator& shortcut) override;
  void unregister_all_on_main() override;

 private:
  struct Grab {
    Accelerator accelerator;
    unsigned keycode = 0;
    unsigned modifiers = 0;  // X modifier mask without the lock modifiers
  };
  bool grab(Grab& g, std::string* error);
  void ungrab(const Grab& g);
  void read_lock_masks();
  std::vector<unsigned> lock_variants() const;

  bool started_ = false;
  unsigned num_lock_ = 0;
  unsigned scroll_lock_ = 0;
  std::vector<Grab> grabs_;
  std::set<unsigned> keys_down_;  // keycodes pressed and not yet released
};

}  // namespace shell::gtk
