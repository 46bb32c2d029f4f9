/*
 * Starts child processes through one shared spawn step and offers two ways to use them. run()
 * drains both output pipes until they close or the time limit passes, then reaps the child and
 * reports how it ended. A Fixture instead keeps the pid and the read end of stdout, hands out
 * buffered lines on request, and kills and reaps its child on stop() or destruction.
 */
#include "support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Spawns with stdin from /dev/null and stdout (and stderr, when err_fd is
// given) into pipes.
pid_t spawn(const std::vector<std::string>& argv_in, const EnvChanges& changes, int& out_fd, int* err_fd) {
  int out_pipe[2], err_pipe[2] = {-1, -1};
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (err_fd && pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The duplicate on 1 loses close-on-exec, so the child keeps it while the original pipe ends
  // close at exec.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  if (err_fd) posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<std::string> argv = argv_in;
  std::vector<std::string> env = make_env(changes);
  auto c_argv = c_strings(argv);
  auto c_env = c_strings(env);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, c_argv[0], &actions, nullptr, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write ends, or its reads would never see end of output after the
  // child exits.
  close(out_pipe[1]);
  if (err_fd) close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    if (err_fd) close(err_pipe[0]);
    // posix_spawnp returns the error number itself, so rc is what gets translated, not errno.
    throw std::runtime_error("cannot start " + argv_in[0] + ": " + std::strerror(rc));
  }
  out_fd = out_pipe[0];
  if (err_fd) *err_fd = err_pipe[0];
  return pid;
}

}  // namespace

std::vector<std::string> make_env(const EnvChanges& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    // Splits at the first equals sign: "A=b=c" gives the key A and the value "b=c".
    if (eq) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [key, value] : changes) {
    if (value)
      env[key] = *value;
    else
      env.erase(key);
  }
  std::vector<std::string> out;
  for (const auto& [key, value] : env) out.push_back(key + "=" + value);
  return out;
}

std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

RunResult run(const std::vector<std::string>& argv, const EnvChanges& env, std::chrono::milliseconds limit) {
  RunResult result;
  const auto start = Clock::now();
  int out_fd = -1, err_fd = -1;
  const pid_t pid = spawn(argv, env, out_fd, &err_fd);
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  // Both pipes are drained together, since a child blocked on a full stderr pipe would never
  // finish its stdout. The loop ends when both close, not when the child exits.
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + limit - Clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // After an interrupted poll the remaining time is worked out afresh, so interruptions don't
    // extend the limit.
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hangup counts as readable: read() then delivers what is left, and finally 0, which
      // closes this end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the closed pipe can keep its slot.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  // Reaps the child after a timeout too; death by SIGKILL then leaves the exit code at -1.
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

Fixture::Fixture(const std::vector<std::string>& argv, const EnvChanges& env) {
  pid_ = spawn(argv, env, out_fd_, nullptr);
}

Fixture::Fixture(Fixture&& other) noexcept
    : pid_(other.pid_), out_fd_(other.out_fd_), buffer_(std::move(other.buffer_)) {
  // The source gives up its pid and descriptor, or its destructor would kill the child that now
  // belongs to the new object.
  other.pid_ = -1;
  other.out_fd_ = -1;
}

Fixture::~Fixture() { stop(); }

void Fixture::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Clearing the pid makes a second stop() harmless and keeps signal() from hitting a process
    // that has since reused the number.
    pid_ = -1;
  }
  if (out_fd_ >= 0) {
    close(out_fd_);
    out_fd_ = -1;
  }
}

void Fixture::signal(int signo) const {
  if (pid_ > 0) kill(pid_, signo);
}

std::string Fixture::read_line(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    // Looks in the buffer before reading, because one read may bring several lines: "a\nb\n"
    // returns "a" now and "b" on the next call.
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || out_fd_ < 0) return {};
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) return {};
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

std::string helper_path() { return std::string(OMBREL_BIN_DIR) + "/qelvar-capture"; }

}  // namespace test_support
