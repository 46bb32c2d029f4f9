/*
 * Decides by a file lock whether a launch is the first, and carries later launches to that one
 * over a Unix socket. The winner of the lock binds the socket and, once told to listen, serves it
 * on its own thread until a byte in a pipe stops it. A loser connects, sends one line of JSON with
 * its arguments and working folder, and waits for the line "ok". The lock is held as long as the
 * object lives, and the steps around the socket file rely on that.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/guarded_thread.h"
#include "base/log.h"
#include "base/utf8.h"
#include "base/write_all.h"
#include "shell/main_thread.h"

namespace shell {
namespace {

// Tested after a read that brought no line feed, so it bounds what is buffered while the line is
// still incomplete.
constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr int kIoTimeoutMs = 3000;
constexpr const char* kTarget = "qelvar_lib::shell";

// The copy includes the terminating zero, so the path must be shorter than the field: with the 108
// bytes of Linux, 107 characters fit and 108 are refused.
bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

// Waits until `fd` is readable; false on time-out or error.
bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int n = ::poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    // A hang-up or socket error also counts as readable; the read that follows then reports it.
    return n > 0;
  }
}

// Reads up to the first line feed; false when the peer sent none in time or
// too much.
bool read_line(int fd, std::string& line, int timeout_ms) {
  // One deadline covers the whole line, so a peer that sends a byte at a time cannot stretch the
  // wait: with 3000 ms given and 1200 ms gone, the next poll gets 1800.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Time that has run out must end here, since poll takes a negative time-out as waiting for
    // ever.
    if (left.count() <= 0 || !wait_readable(fd, static_cast<int>(left.count()))) return false;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    line.append(buf, static_cast<std::size_t>(n));
    if (auto nl = line.find('\n'); nl != std::string::npos) {
      // Whatever follows the line feed is dropped: a connection carries one message each way.
      line.resize(nl);
      return true;
    }
    if (line.size() > kMaxMessage) return false;
  }
}

// Tells the running instance about this launch. False when it could not be
// reached or did not confirm.
bool hand_over(const std::string& socket_path, const std::vector<std::string>& args, const std::string& cwd,
               std::string& error) {
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) {
    error = "socket path too long";
    return false;
  }
  // The first instance may hold the lock but not listen yet: keep trying a
  // little while.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
  base::UniqueFd fd;
  for (;;) {
    // Each attempt takes a new socket, because the state of one whose connect failed is
    // unspecified.
    fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
      error = std::strerror(errno);
      return false;
    }
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    if (std::chrono::steady_clock::now() > deadline) {
      error = "the running instance does not answer";
      return false;
    }
    ::usleep(50 * 1000);
  }
  if (!peer_is_us(fd.get())) {
    error = "the instance socket belongs to another user";
    return false;
  }
  // Arguments and folders may be any bytes, but dump() throws on invalid UTF-8, so they are
  // repaired first.
  nlohmann::json message = {{"args", nlohmann::json::array()}, {"cwd", base::replace_invalid_utf8(cwd)}};
  for (const auto& a : args) message["args"].push_back(base::replace_invalid_utf8(a));
  std::string reply;
  // JSON escapes line feeds inside strings, so the one added here is the only one and marks the
  // end of the message.
  if (!base::write_all(fd.get(), message.dump() + "\n") || !read_line(fd.get(), reply, kIoTimeoutMs) || reply != "ok") {
    error = "the running instance did not confirm";
    return false;
  }
  return true;
}

}  // namespace

std::string SingleInstance::runtime_folder(std::string_view app_id, std::string* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return runtime;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  std::string folder = base + "/" + std::string(app_id) + "-" + std::to_string(::getuid());
  // An existing entry is no error here, as an earlier launch may have made the folder; the check
  // below decides whether it is acceptable.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = std::string("cannot create ") + folder + ": " + std::strerror(errno);
    return {};
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link to a folder is refused too. Group or other
  // permission bits also refuse it: 0755 & 077 leaves 055, while 0700 leaves 0.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    if (error) *error = folder + " is not a private folder of this user";
    return {};
  }
  return folder;
}

SingleInstance::Claim SingleInstance::claim(std::string_view app_id, const std::vector<std::string>& args,
                                            const std::string& cwd) {
  Claim claim;
  std::string folder = runtime_folder(app_id, &claim.error);
  if (folder.empty()) return claim;
  std::string base = folder + "/" + std::string(app_id);
  std::string socket_path = base + ".sock";

  // Close-on-exec matters for the lock: flock belongs to the open file, so a program started with
  // a copy of the descriptor would keep it locked after this process ends.
  base::UniqueFd lock(::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) {
    claim.error = std::string("cannot open the instance lock: ") + std::strerror(errno);
    return claim;
  }
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    // EWOULDBLOCK means that another instance holds the lock; other errors say nothing about one,
    // so no hand-over is tried.
    if (errno != EWOULDBLOCK) {
      claim.error = std::string("cannot lock the instance lock: ") + std::strerror(errno);
      return claim;
    }
    claim.handed_over = hand_over(socket_path, args, cwd, claim.error);
    return claim;
  }

  // Only the holder of the lock gets this far, so the socket file removed below is not one that a
  // running holder listens on. It has to go, because bind fails on an existing path.
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) {
    claim.error = "socket path too long: " + socket_path;
    return claim;
  }
  ::unlink(socket_path.c_str());  // left behind by an instance that crashed
  base::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), 8) != 0) {
    claim.error = std::string("cannot listen on ") + socket_path + ": " + std::strerror(errno);
    return claim;
  }
  ::chmod(socket_path.c_str(), 0600);
  // The constructor is private, so std::make_unique could not call it.
  claim.primary.reset(new SingleInstance(std::move(lock), std::move(listener), std::move(socket_path)));
  return claim;
}

SingleInstance::SingleInstance(base::UniqueFd lock, base::UniqueFd listener, std::string socket_path)
    : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {}

// The thread is woken and joined before its descriptors go. The lock is a member and outlives this
// body, so the socket file is removed before another launch can become first and bind its own.
SingleInstance::~SingleInstance() {
  if (thread_.joinable()) {
    char c = 0;
    (void)!::write(stop_write_.get(), &c, 1);
    thread_.join();
  }
  listener_.reset();
  ::unlink(socket_path_.c_str());
}

void SingleInstance::listen(Handler handler) {
  // A second call is ignored and its handler dropped. After a failed pipe no thread exists, so the
  // call can be repeated.
  if (thread_.joinable()) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    base::log::error(kTarget, "single instance: cannot create a pipe: {}", std::strerror(errno));
    return;
  }
  stop_read_.reset(fds[0]);
  stop_write_.reset(fds[1]);
  thread_ = std::thread([this, handler = std::move(handler)] {
    base::run_guarded("single instance", [&] { serve(handler); });
  });
}

void SingleInstance::serve(Handler handler) {
  for (;;) {
    pollfd p[2] = {{listener_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
    int n = ::poll(p, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop pipe is looked at before the listener, so waiting connections do not delay the end.
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    base::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // Clients are answered one after another on this thread; the time limit on reading keeps a
    // silent one from holding up the rest for long.
    if (client) answer(client.get(), handler);
  }
}

void SingleInstance::answer(int client, const Handler& handler) {
  if (!peer_is_us(client)) {
    base::log::warn(kTarget, "single instance: refused a connection from another user");
    return;
  }
  std::string line;
  if (!read_line(client, line, kIoTimeoutMs)) return;
  std::vector<std::string> args;
  std::string cwd;
  // With exceptions off, bad JSON gives a discarded value that is not an object, so the launch
  // still counts, with no arguments and an empty folder.
  auto message = nlohmann::json::parse(base::replace_invalid_utf8(line), nullptr, false);
  if (message.is_object()) {
    if (auto a = message.find("args"); a != message.end() && a->is_array())
      for (const auto& v : *a)
        if (v.is_string()) args.push_back(v.get<std::string>());
    if (auto c = message.find("cwd"); c != message.end() && c->is_string()) cwd = c->get<std::string>();
  }
  (void)base::write_all(client, "ok\n");
  // The confirmation has gone out by now, so "ok" means that the message was received, not that
  // the handler has run.
  if (handler)
    run_on_main([handler, args = std::move(args), cwd = std::move(cwd)]() mutable {
      handler(std::move(args), std::move(cwd));
    });
}

}  // namespace shell
