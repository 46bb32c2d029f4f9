/*
 * Keeps one process-wide pointer to the current shell.
 */
#include "shell/shell.h"

#include <atomic>

namespace shell {
namespace {
std::atomic<Shell*> g_current{nullptr};
}

namespace detail {
void set_current_shell(Shell* desktop) { g_current.store(desktop); }
}  // namespace detail

Shell::~Shell() {
  // Clears the pointer only if it still names this object, not a later one.
  Shell* self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

Shell* current_shell() { return g_current.load(); }

}  // namespace shell
