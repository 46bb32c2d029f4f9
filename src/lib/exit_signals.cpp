/*
 * Delivers SIGTERM and SIGINT to a handler on an ordinary thread by way of a pipe. start() has the
 * pipe and thread ready before it publishes the write end in signal_pipe and installs the signal
 * handler. The destructor restores the dispositions and clears signal_pipe first, then sends the
 * stop byte and joins.
 */
#include "lib/exit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/guarded_thread.h"

namespace lib {

namespace {

constexpr int watched_signals[] = {SIGTERM, SIGINT};
// Written by the destructor to end the watcher thread; no signal has number 0.
constexpr unsigned char stop_byte = 0;

std::atomic<int> signal_pipe{-1};

extern "C" void forward_signal_to_watcher(int signal_number) {
  // The write may change errno, which the interrupted code may be about to read.
  const int saved_errno = errno;
  const int fd = signal_pipe.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal_number);
    (void)!::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

void set_disposition(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int s : watched_signals) ::sigaction(s, &action, nullptr);
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::unique_ptr<ExitSignalWatcher> ExitSignalWatcher::start(Handler handler, std::string* error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = errno_text("pipe2");
    return nullptr;
  }
  base::UniqueFd read_end(fds[0]), write_end(fds[1]);
  // A full pipe drops a signal rather than blocking the handler.
  ::fcntl(write_end.get(), F_SETFL, O_NONBLOCK);

  std::unique_ptr<ExitSignalWatcher> watcher(new ExitSignalWatcher(std::move(read_end), std::move(write_end)));
  try {
    watcher->thread_ = std::thread(&ExitSignalWatcher::watch, watcher.get(), std::move(handler));
  } catch (const std::system_error& e) {
    if (error) *error = e.what();
    // thread_ is not joinable here, so the watcher's destructor skips the stop byte and the join.
    return nullptr;
  }
  // Stored before the handler is installed; a signal arriving between the two steps in the other
  // order would find -1 and be lost.
  signal_pipe.store(watcher->write_end_.get());
  set_disposition(forward_signal_to_watcher);
  return watcher;
}

ExitSignalWatcher::ExitSignalWatcher(base::UniqueFd read_end, base::UniqueFd write_end)
    : read_end_(std::move(read_end)), write_end_(std::move(write_end)) {}

ExitSignalWatcher::~ExitSignalWatcher() {
  set_disposition(SIG_DFL);
  signal_pipe.store(-1);
  if (thread_.joinable()) {
    // Blocking write: the stop must arrive even when signals filled the pipe.
    ::fcntl(write_end_.get(), F_SETFL, 0);
    // The pipe keeps its order, so signals already queued still reach the handler before the stop
    // byte ends the loop.
    while (::write(write_end_.get(), &stop_byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
}

void ExitSignalWatcher::watch(Handler handler) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(read_end_.get(), &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == stop_byte) return;
    if (handler) base::run_guarded("exit signal", [&] { handler(byte); });
  }
}

}  // namespace lib
