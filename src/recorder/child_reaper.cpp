#include "recorder/child_reaper.h"

#include <signal.h>

#include <chrono>
#include <thread>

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
  try {
    std::thread(reap_child, std::move(child)).detach();
  } catch (...) {
    // The thread's copy of the handle is gone with the failed start; dropping
    // a ChildProcess whose child still runs kills and collects it.
  }
}

}  // namespace recorder
