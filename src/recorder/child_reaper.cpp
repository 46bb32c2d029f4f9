#include "recorder/child_reaper.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "base/guarded_thread.h"

namespace recorder {

namespace {
constexpr int reap_polls = 100;
constexpr auto reap_interval = std::chrono::milliseconds(50);
}  // namespace

void reap_child(std::unique_ptr<base::ChildProcess> child) {
  if (!child) return;
  for (int poll = 0; poll < reap_polls; ++poll) {
    if (child->try_wait()) return;  // dropping the handle closes what it still holds
    std::this_thread::sleep_for(reap_interval);
  }
  child->kill(SIGKILL);
  child->close_stdin();
  child->wait();
}

void start_reaper(std::unique_ptr<base::ChildProcess> child) noexcept {
  // Without a thread the handle is dropped here, which kills and collects
  // the child.
  base::start_detached_thread("helper reaper",
                              [child = std::move(child)]() mutable { reap_child(std::move(child)); });
}

}  // namespace recorder
