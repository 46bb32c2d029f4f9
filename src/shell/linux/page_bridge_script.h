#pragma once
// The script the shell puts into every page of ours at document start: the
// bridge object `window.__qelvarShell` (event listening and the dispatch entry
// the shell calls with an event's name and payload) and the drag-area marker
// (an element with the attribute data-drag-region moves its window when
// dragged, and maximises or restores it on a double click).
#include <string_view>

namespace shell::gtk {

extern const std::string_view page_bridge_script;

}  // namespace shell::gtk
