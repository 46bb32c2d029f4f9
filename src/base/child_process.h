#pragma once
// Child processes of the program: spawned with posix_spawn, every pipe
// O_CLOEXEC (so no other child inherits our ends), standard input /dev/null
// unless it is asked for as a pipe, reaped by pid (never waitpid(-1)).
//
// A ChildProcess may be shared between threads: wait(), try_wait() and kill()
// are thread-safe (kill never signals a pid that was already reaped). The
// pipe ends are owned by whoever takes them. Dropping a ChildProcess whose
// child still runs kills it (SIGKILL) and reaps it, so no child outlives its
// handle; callers that want a graceful end stop the child first.
//
// Every child still running when the program exits normally is killed, and
// from then on no new child is started (spawn fails with ECANCELED), so no
// worker thread can leave a child behind the program.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace base {

struct ExitStatus {
  bool exited = false;  // ended by exit(); otherwise by a signal
  int code = 0;         // exit code when `exited`
  int signal = 0;       // the signal otherwise
  bool success() const { return exited && code == 0; }
  std::string describe() const;  // "exit code 1", "signal 9 (Killed)"
};

// Leaves the variable `name` out of the environment of every child spawned
// from now on (one the program sets for a library's own processes). Call
// it at start-up, before any spawn.
void keep_from_children(std::string name);

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is the program: a path, or a bare name looked up on PATH
  bool pipe_stdin = false;
  bool pipe_stdout = true;   // false: /dev/null
  bool pipe_stderr = true;   // false: /dev/null
  std::optional<std::filesystem::path> cwd;
  std::vector<std::string> extra_env;  // "NAME=value" entries added to (or replacing in) our environment
};

class ChildProcess {
 public:
  // Starts the child. On failure returns null and, when `error` is given,
  // stores the system's description ("No such file or directory").
  static std::unique_ptr<ChildProcess> spawn(const SpawnOptions& options, std::string* error = nullptr);

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The pipe ends, for callers that read or write on threads of their own.
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Writes all of `data` to the child's standard input (retrying on EINTR and
  // short writes). False when there is no stdin pipe or the child closed it.
  bool write_stdin(std::string_view data);
  void close_stdin() { stdin_.reset(); }

  // Reads standard output and standard error together until both are closed
  // (so neither pipe can fill up and block the child), then waits.
  struct Output {
    ExitStatus status;
    std::string out;
    std::string err;
  };
  Output communicate();

  ExitStatus wait();
  std::optional<ExitStatus> try_wait();
  // Waits up to `timeout`; nullopt when the child still runs.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
  // Sends `sig` unless the child was already reaped. True when sent.
  bool kill(int sig);

 private:
  ChildProcess() = default;
  std::optional<ExitStatus> reap(bool block);

  pid_t pid_ = -1;
  UniqueFd stdin_, stdout_, stderr_;
  std::mutex mutex_;
  std::optional<ExitStatus> status_;
};

// Runs a program to its end with standard input /dev/null and both outputs
// drained together. nullopt when it could not be started (`error` says why).
std::optional<ChildProcess::Output> run_process(const std::vector<std::string>& argv,
                                                std::string* error = nullptr);

// Kills every child that is still running and refuses every later spawn
// (used on the way out).
void kill_all_children();

// Starts a program that belongs to the user rather than to us (the desktop's
// settings program): in a session of its own, standard input and outputs on
// /dev/null, not tracked, so it is neither killed when we quit nor ends with
// us; it inherits none of our descriptors. A thread of its own reaps it when
// it ends. The pid, or nullopt when it could not be started (`error` says
// why).
std::optional<pid_t> spawn_detached(const std::vector<std::string>& argv, std::string* error = nullptr);

}  // namespace base
