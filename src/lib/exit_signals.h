#pragma once
// SIGTERM and SIGINT as exit requests. The signal handler only writes the
// signal's number into a pipe (async-signal-safe); a thread of the watcher
// reads it and calls the handler there, so the handler may post to the main
// thread like any other code.
//
// One watcher per process. Start and stop it on one thread; the handler runs
// on the watcher's thread. Child processes are started with default signal
// dispositions and an empty mask (base::ChildProcess), so they are unaffected.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace lib {

class ExitSignalWatcher {
 public:
  using Handler = std::function<void(int signal_number)>;

  // Installs the signal handlers and starts the thread. Nothing, with the
  // reason in `error`, when the pipe, the handlers or the thread cannot be
  // set up (the signals then keep their default effect).
  static std::unique_ptr<ExitSignalWatcher> start(Handler handler, std::string* error = nullptr);

  // Restores the default dispositions, then stops and joins the thread.
  ~ExitSignalWatcher();
  ExitSignalWatcher(const ExitSignalWatcher&) = delete;
  ExitSignalWatcher& operator=(const ExitSignalWatcher&) = delete;

 private:
  ExitSignalWatcher(base::UniqueFd read_end, base::UniqueFd write_end);
  void watch(Handler handler);

  base::UniqueFd read_end_;
  base::UniqueFd write_end_;
  std::thread thread_;
};

}  // namespace lib
