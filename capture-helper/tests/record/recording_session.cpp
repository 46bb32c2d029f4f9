/*
 * Runs the capture helper as a child process and turns its standard output into lines and timed
 * events that a test can wait for. The constructor wires three pipes, spawns the child and starts
 * two reader threads. These fill the shared lists under lock_, and the output reader signals
 * changed_ for wait_for and wait_exit. The process id, the exit status and the input pipe are used
 * without the lock, so they belong to the test's thread. Teardown has a fixed order: end the
 * child, join the readers, then close their descriptors.
 */
#include "recording_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace rectest {

// Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give 2,000,000,005.
std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

Json light_config(const std::string& output) {
  return Json{{"output", output}, {"fps", 30}, {"rect", {{"x", 0.0}, {"y", 0.0}, {"width", 480.0}, {"height", 270.0}}}};
}

std::string helper_program() { return std::string(OMBREL_BIN_DIR) + "/qelvar-capture"; }

std::string painter_program() { return RECORD_PAINTER; }

// The base is QELVAR_TEST_ROOT, else TMPDIR, else /tmp. mkdtemp overwrites the six X's in place,
// so the pattern must be a writable string.
std::string scratch_folder() {
  const char* root = std::getenv("QELVAR_TEST_ROOT");
  std::string base = root ? root : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  std::string pattern = base + "/record-test.XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  return pattern;
}

RecordingSession::RecordingSession(const std::string& config_text, bool config_on_stdin, const Env& env,
                                   const std::vector<std::string>& wrapper) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the child from inheriting the test's pipe ends; with its own copy of the
  // input's write end it would never see end of input. The dup2 copies on 0, 1 and 2 stay open.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<std::string> argv = wrapper;
  argv.push_back(helper_program());
  argv.push_back("record");
  if (!config_on_stdin) argv.push_back(config_text);
  std::vector<std::string> envs = test_support::make_env(env);
  std::vector<char*> c_argv = test_support::c_strings(argv), c_env = test_support::c_strings(envs);
  // The p variant searches PATH, so a wrapper can be a bare program name. The error comes back as
  // the return value, not in errno.
  const int rc = posix_spawnp(&pid_, c_argv[0], &actions, nullptr, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here, or the readers would never see end of file after it
  // exits.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error(std::string("cannot start the helper: ") + std::strerror(rc));
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  // Started only once the descriptors are set, since the readers use them without the lock.
  out_reader_ = std::thread([this] { read_output(); });
  err_reader_ = std::thread([this] { read_errors(); });
  if (config_on_stdin) send(config_text);
}

RecordingSession::~RecordingSession() {
  // Killing comes first because the readers return only at end of file or on a read error; joining
  // them with the child still running could block forever.
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    wait_exit(5s);
  }
  close_input();
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

void RecordingSession::send(const std::string& text) {
  if (in_fd_ < 0) return;
  const std::string line = text + "\n";
  const ssize_t ignored = write(in_fd_, line.data(), line.size());
  (void)ignored;
}

void RecordingSession::close_input() {
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
}

void RecordingSession::signal(int signo) {
  // Once status_ is set the process has been reaped, and its number may belong to another one.
  if (pid_ > 0 && !status_) kill(pid_, signo);
}

void RecordingSession::read_output() {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(out_fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t nl;
    // A read can end mid-line or hold several lines: `{"event":"sta` stays in the buffer until
    // `rted"}` and its newline arrive.
    while ((nl = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(line);
      // With exceptions off, bad JSON gives a discarded value that is no object, so the line is
      // kept but makes no event.
      Json parsed = Json::parse(line, nullptr, false);
      if (parsed.is_object()) events_.emplace_back(std::move(parsed), monotonic_ns());
      changed_.notify_all();
    }
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (!buffer.empty()) lines_.push_back(buffer);  // a line without its end
  output_ended_ = true;
  changed_.notify_all();
}

void RecordingSession::read_errors() {
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(err_fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard<std::mutex> hold(lock_);
    errors_.append(chunk, static_cast<size_t>(n));
  }
}

std::optional<Json> RecordingSession::wait_for(const std::string& name, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(lock_);
  std::optional<Json> found;
  // The scan restarts from the oldest event, so a repeated name always yields its first
  // occurrence. The end of output also ends the wait, with nothing found, and a limit of 0 checks
  // just once.
  changed_.wait_for(hold, limit, [&] {
    for (const auto& [e, at] : events_)
      if (e.value("event", "") == name) {
        found = e;
        return true;
      }
    return output_ended_;
  });
  return found;
}

std::optional<std::int64_t> RecordingSession::arrival(const std::string& name) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& [e, at] : events_)
    if (e.value("event", "") == name) return at;
  return std::nullopt;
}

std::optional<int> RecordingSession::wait_exit(std::chrono::milliseconds limit) {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    // Tested after waitpid, so even a zero limit notices a child that has already ended.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  // The process is gone: its output ends too.
  std::unique_lock<std::mutex> hold(lock_);
  // Lets the last events be read before the caller looks at them; bounded, as a surviving
  // descendant could hold the pipe open.
  changed_.wait_for(hold, 2s, [this] { return output_ended_; });
  return status_;
}

std::vector<std::string> RecordingSession::lines() const {
  std::lock_guard<std::mutex> hold(lock_);
  return lines_;
}

std::vector<Json> RecordingSession::events() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Json> out;
  for (const auto& [e, at] : events_) out.push_back(e);
  return out;
}

std::string RecordingSession::error_output() const {
  std::lock_guard<std::mutex> hold(lock_);
  return errors_;
}

std::string RecordingSession::transcript() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::string out = "standard output:\n";
  for (const auto& line : lines_) out += line + "\n";
  return out + "standard error:\n" + errors_;
}

int RecordingSession::final_event_count() const {
  std::lock_guard<std::mutex> hold(lock_);
  int n = 0;
  for (const auto& [e, at] : events_) {
    const std::string name = e.value("event", "");
    if (name == "stopped" || name == "cancelled" || name == "error") ++n;
  }
  return n;
}

}  // namespace rectest
