#pragma once
// The end of a released record child: it gets about 5 s to finish its movie
// and exit by itself, then it is killed. Either way it is collected, so it
// never stays a zombie.
#include <memory>

#include "base/child_process.h"

namespace recorder {

// Body of the reaper thread: polls the child's exit without blocking up to
// 100 times, 50 ms apart (the first poll at once); when it still runs after
// the last pause, sends SIGKILL and waits for it. Drops the child handle, and
// with it any pipe end still held, before returning.
void reap_child(std::unique_ptr<base::ChildProcess> child);

// Runs reap_child on a new detached thread and returns at once. Should no
// thread be available, the child is killed and collected right here instead.
void start_reaper(std::unique_ptr<base::ChildProcess> child) noexcept;

}  // namespace recorder
