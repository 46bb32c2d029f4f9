#include "base/child_process.h"
#include "base/guarded_thread.h"
#include "base/write_all.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

extern char** environ;

namespace base {

namespace {

// The pids of children that have not been reaped yet, for kill_all_children.
std::mutex& live_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::set<pid_t>& live_children() {
  static std::set<pid_t>* s = new std::set<pid_t>;
  return *s;
}
// Called with live_mutex() held.
void forget_child(pid_t pid) { live_children().erase(pid); }
// Set (under live_mutex()) once kill_all_children ran: the program is on its
// way out, and a thread still working (an export starting its next ffmpeg
// pass, say) must not start a child that nothing would end.
bool closing = false;

ExitStatus status_from(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

std::mutex kept_lock;
std::vector<std::string> kept_names;  // under kept_lock

std::vector<std::string> kept_from_children() {
  std::lock_guard<std::mutex> hold(kept_lock);
  return kept_names;
}

std::vector<std::string> merged_environment(const std::vector<std::string>& extra,
                                            const std::vector<std::string>& kept) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : extra)
      if (x.compare(0, name.size() + 1, std::string(name) + "=") == 0) replaced = true;
    for (const auto& k : kept)
      if (name == k) replaced = true;
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

void install_exit_killer() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(kill_all_children); });
}

}  // namespace

void keep_from_children(std::string name) {
  std::lock_guard<std::mutex> hold(kept_lock);
  kept_names.push_back(std::move(name));
}

std::string ExitStatus::describe() const {
  if (exited) return "exit code " + std::to_string(code);
  const char* name = ::strsignal(signal);
  return "signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : std::string());
}

std::unique_ptr<ChildProcess> ChildProcess::spawn(const SpawnOptions& options, std::string* error) {
  auto fail = [&](int err) -> std::unique_ptr<ChildProcess> {
    if (error) *error = std::strerror(err);
    return nullptr;
  };
  if (options.argv.empty()) return fail(EINVAL);
  install_exit_killer();

  std::unique_ptr<ChildProcess> child(new ChildProcess);
  UniqueFd in_r, out_w, err_w;
  if (options.pipe_stdin && !make_pipe(in_r, child->stdin_)) return fail(errno);
  if (options.pipe_stdout && !make_pipe(child->stdout_, out_w)) return fail(errno);
  if (options.pipe_stderr && !make_pipe(child->stderr_, err_w)) return fail(errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears O_CLOEXEC on the child's copies only; every other descriptor
  // of ours stays closed in the child.
  if (in_r) posix_spawn_file_actions_adddup2(&actions, in_r.get(), 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_w) posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (err_w) posix_spawn_file_actions_adddup2(&actions, err_w.get(), 2);
  else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());

  // The child starts with default signal dispositions (we ignore SIGPIPE) and
  // an empty signal mask (threads of ours may block signals).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  std::vector<char*> envp;
  char** env = environ;
  const std::vector<std::string> kept = kept_from_children();
  if (!options.extra_env.empty() || !kept.empty()) {
    env_strings = merged_environment(options.extra_env, kept);
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = -1;
  int rc;
  {
    // Registered under the lock so kill_all_children never misses a child.
    std::lock_guard lock(live_mutex());
    if (closing) {
      rc = ECANCELED;
    } else {
      rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), env);
      if (rc == 0) live_children().insert(pid);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(rc);
  child->pid_ = pid;
  return child;
}

std::optional<pid_t> spawn_detached(const std::vector<std::string>& argv_in, std::string* error) {
  auto fail = [&](int err) -> std::optional<pid_t> {
    if (error) *error = std::strerror(err);
    return std::nullopt;
  };
  if (argv_in.empty()) return fail(EINVAL);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // It keeps none of our descriptors, even those opened without
  // close-on-exec by a library.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  std::vector<char*> argv;
  for (const auto& a : argv_in) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(rc);
  // Without a thread it stays a zombie until we exit, which is harmless.
  start_detached_thread("detached reaper", [pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  return pid;
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  stdin_.reset();
  if (!try_wait()) {
    kill(SIGKILL);
    wait();
  }
}

bool ChildProcess::write_stdin(std::string_view data) {
  return stdin_ && write_all(stdin_.get(), data);
}

ChildProcess::Output ChildProcess::communicate() {
  Output result;
  stdin_.reset();
  pollfd fds[2] = {{stdout_.get(), POLLIN, 0}, {stderr_.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  char buf[65536];
  int open = (fds[0].fd >= 0) + (fds[1].fd >= 0);
  while (open > 0) {
    int rc = ::poll(fds, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // negative fds are skipped by poll
        --open;
      }
    }
  }
  stdout_.reset();
  stderr_.reset();
  result.status = wait();
  return result;
}

std::optional<ExitStatus> ChildProcess::reap(bool block) {
  std::lock_guard lock(mutex_);
  if (status_) return status_;
  int raw = 0;
  // The collection and the forgetting happen under the list's lock, so
  // kill_all_children never signals a pid that was just reaped (and may
  // already belong to another process).
  std::lock_guard live(live_mutex());
  for (;;) {
    pid_t r = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    if (r == pid_) break;
    if (r == 0) return std::nullopt;
    if (errno == EINTR) continue;
    // ECHILD: someone else reaped it; its status is lost.
    status_ = ExitStatus{};
    forget_child(pid_);
    return status_;
  }
  status_ = status_from(raw);
  forget_child(pid_);
  return status_;
}

ExitStatus ChildProcess::wait() {
  // A blocking waitpid under the lock would stall kill() from other threads,
  // so poll without the lock held in between.
  for (;;) {
    if (auto s = reap(false)) return *s;
    if (auto s = wait_for(std::chrono::milliseconds(1000))) return *s;
  }
}

std::optional<ExitStatus> ChildProcess::try_wait() { return reap(false); }

std::optional<ExitStatus> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto step = std::chrono::microseconds(200);
  for (;;) {
    if (auto s = reap(false)) return s;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(step);
    step = std::min<std::chrono::microseconds>(step * 2, std::chrono::milliseconds(10));
  }
}

bool ChildProcess::kill(int sig) {
  std::lock_guard lock(mutex_);
  if (status_ || pid_ <= 0) return false;
  return ::kill(pid_, sig) == 0;
}

std::optional<ChildProcess::Output> run_process(const std::vector<std::string>& argv, std::string* error) {
  SpawnOptions options;
  options.argv = argv;
  auto child = ChildProcess::spawn(options, error);
  if (!child) return std::nullopt;
  return child->communicate();
}

void kill_all_children() {
  std::lock_guard lock(live_mutex());
  closing = true;
  for (pid_t pid : live_children()) ::kill(pid, SIGKILL);
}

}  // namespace base
