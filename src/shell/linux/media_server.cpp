/*
 * Serves video files over HTTP on the loopback, with a thread for each connection. start() draws a
 * token, binds a socket and launches accept_loop, which starts serve() threads and joins those
 * marked finished. serve() gathers a request head, parses it, turns the target into a path, opens
 * that through the asset scope and sends the wanted range, repeating while the connection is kept
 * alive. stop() has to end the acceptor first, since that thread adds connections, and then shuts
 * the sockets down to release the serving threads.
 */
#include "shell/linux/media_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "base/log.h"
#include "config/app_config.h"
#include "shell/asset_file.h"
#include "shell/byte_range.h"
#include "shell/percent_decoding.h"

namespace shell::gtk {
namespace {

constexpr std::string_view log_target = "qelvar_lib::shell";
constexpr std::size_t max_head = 16 * 1024;
// Applies to one wait for bytes, not to a whole request or connection.
constexpr int idle_timeout_ms = 30'000;

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take part of the data, so the loop drops what was sent and goes on. MSG_NOSIGNAL
    // turns a closed peer into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// sendfile advances offset itself and leaves the file's own position alone. Chunks are capped at 1
// MiB, so 2.5 MiB takes at least three calls.
bool send_file_part(int socket, int file, std::uint64_t first, std::uint64_t length) {
  off_t offset = static_cast<off_t>(first);
  while (length > 0) {
    const size_t chunk = static_cast<size_t>(std::min<std::uint64_t>(length, 1 << 20));
    const ssize_t n = ::sendfile(socket, file, &offset, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // a file that shrank ends the connection
    length -= static_cast<std::uint64_t>(n);
  }
  return true;
}

// extra is pasted in directly before "Connection:", so it must be empty or consist of whole header
// lines, each ending in CRLF. length is the body size that the client will count on.
std::string status_head(int status, std::string_view reason, std::string_view extra, std::uint64_t length,
                        bool keep_alive) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\nAccess-Control-Allow-Origin: {}\r\n"
      "X-Content-Type-Options: nosniff\r\n{}Connection: {}\r\n\r\n",
      status, reason, length, config::page_origin, extra, keep_alive ? "keep-alive" : "close");
}

// A HEAD answer states the length that the body would have but leaves the body out: "404 Not
// Found\n" counts as 14 either way.
bool send_status(int socket, int status, std::string_view reason, bool keep_alive, bool head_only) {
  const std::string body = fmt::format("{} {}\n", status, reason);
  std::string out = status_head(status, reason, "Content-Type: text/plain; charset=utf-8\r\n", body.size(), keep_alive);
  if (!head_only) out += body;
  return send_all(socket, out);
}

}  // namespace

bool parse_media_request(std::string_view head, MediaRequest& request) {
  request = {};
  const auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  const auto sp1 = line.find(' ');
  // The target lies between the first and the last space. In "GET /t/a.mp4 HTTP/1.1" these are at
  // 3 and 12, giving the 8 characters "/t/a.mp4". A line with one space has sp1 == sp2 and fails.
  const auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  request.method = std::string(line.substr(0, sp1));
  request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  const std::string_view version = line.substr(sp2 + 1);
  if (request.method.empty() || request.target.empty() || !version.starts_with("HTTP/1.")) return false;
  // HTTP/1.1 connections persist by default. Other 1.x versions close unless a Connection header
  // below asks to keep them alive.
  request.keep_alive = version == "HTTP/1.1";
  std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
    if (field.empty()) continue;
    const auto colon = field.find(':');
    // One field without a colon, or with an empty name, rejects the whole head.
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string name = lower(trim(field.substr(0, colon)));
    const std::string_view value = trim(field.substr(colon + 1));
    if (name == "range") {
      request.range = std::string(value);
    } else if (name == "connection") {
      const std::string v = lower(value);
      if (v.find("close") != std::string::npos) request.keep_alive = false;
      if (v.find("keep-alive") != std::string::npos) request.keep_alive = true;
    } else if (name == "content-length") {
      // Any value other than a literal "0" counts as a body, which makes serve() close the
      // connection after its answer.
      if (value != "0") request.has_body = true;
    } else if (name == "transfer-encoding") {
      request.has_body = true;
    }
  }
  return true;
}

std::optional<std::string> media_path_from_target(std::string_view target, std::string_view token) {
  // The 2 stands for the slashes around the token, and the size check keeps the index target[1 +
  // token.size()] in range. For the token "ab" the shortest target that passes is "/ab/".
  if (token.empty() || target.size() < token.size() + 2 || target[0] != '/') return std::nullopt;
  // Constant time over the token's length, so its bytes cannot be guessed one
  // by one from the answer's timing.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i)
    diff |= static_cast<unsigned char>(target[1 + i] ^ token[i]);
  if (diff != 0 || target[1 + token.size()] != '/') return std::nullopt;
  // With the token "ab", "/ab/home/x.mp4" is cut at index 3 and leaves "/home/x.mp4".
  std::string_view rest = target.substr(token.size() + 1);  // keeps the "/" before the path
  // Cut before decoding, so that an encoded "%3F" remains part of a file name instead of starting
  // a query.
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto path = percent_decode(rest);
  // System calls end a path at the first NUL, so the path checked and the path opened could
  // otherwise differ.
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

MediaServer::~MediaServer() { stop(); }

bool MediaServer::start() {
  // listener_ doubles as the "running" flag. A second start keeps the current port and token.
  if (listener_) return true;
  unsigned char random[32];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    base::log::error(log_target, "media server: no random token: {}", std::strerror(errno));
    return false;
  }
  token_.clear();
  // Two hex digits per byte (10 becomes "0a") give 64 characters that need no escaping in a URL.
  for (unsigned char b : random) token_ += fmt::format("{:02x}", b);

  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose. getsockname then writes the real port into addr, from which
  // base_url_ is built.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 16) != 0 || ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    base::log::error(log_target, "media server: cannot listen on the loopback: {}", std::strerror(errno));
    return false;
  }
  base::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return false;
  listener_ = std::move(fd);
  wake_ = std::move(wake);
  // Cleared before the thread starts, because accept_loop tests it first and would return at once
  // after an earlier stop().
  stopping_ = false;
  base_url_ = fmt::format("http://127.0.0.1:{}/{}/", ntohs(addr.sin_port), token_);
  try {
    acceptor_ = std::thread([this] { accept_loop(); });
  } catch (const std::system_error& e) {
    base::log::error(log_target, "media server: no thread: {}", e.what());
    // Without this reset a later start() would take the server for running.
    listener_.reset();
    base_url_.clear();
    return false;
  }
  return true;
}

void MediaServer::stop() {
  if (!listener_) return;
  // Set before the wake-up, so that the acceptor finds it true when poll returns.
  stopping_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(connections_mutex_);
    // Shut down, not closed: the threads still use these descriptors, and a shutdown makes their
    // pending poll or recv return.
    for (Connection& c : connections_) ::shutdown(c.socket.get(), SHUT_RDWR);
  }
  // Joined without the lock. The acceptor has ended, so nothing else changes the list.
  for (Connection& c : connections_)
    if (c.thread.joinable()) c.thread.join();
  connections_.clear();
  listener_.reset();
  wake_.reset();
  base_url_.clear();
}

void MediaServer::reap_finished() {
  std::lock_guard lock(connections_mutex_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    // finished is the last thing serve() sets, so the join under the lock has hardly anything to
    // wait for.
    if (it->finished) {
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void MediaServer::accept_loop() {
  while (!stopping_) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    // The one-second timeout lets finished connections be joined even when no new client arrives.
    const int ready = ::poll(fds, 2, 1000);
    reap_finished();
    if (stopping_) break;
    if (ready <= 0 || !(fds[0].revents & POLLIN)) continue;
    base::UniqueFd socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket) continue;
    std::lock_guard lock(connections_mutex_);
    if (connections_.size() >= static_cast<size_t>(max_connections)) continue;  // closed at once
    // The serving thread keeps a reference to this element. std::list leaves it valid while others
    // are added or erased, which a vector would not.
    Connection& c = connections_.emplace_back();
    // Has to precede the thread, since serve() reads the descriptor first.
    c.socket = std::move(socket);
    try {
      c.thread = std::thread([this, &c] { serve(c); });
    } catch (const std::system_error&) {
      connections_.pop_back();
    }
  }
}

void MediaServer::serve(Connection& connection) {
  const int socket = connection.socket.get();
  // Lives across requests: bytes received beyond one head are the beginning of the next.
  std::string buffer;
  bool keep_alive = true;
  while (keep_alive && !stopping_) {
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > max_head) {
        send_status(socket, 431, "Request Header Fields Too Large", false, false);
        keep_alive = false;
        break;
      }
      pollfd p{socket, POLLIN, 0};
      // Zero is the idle timeout and a negative value an error. Both end the connection without an
      // answer.
      if (::poll(&p, 1, idle_timeout_ms) <= 0) {
        keep_alive = false;
        break;
      }
      char chunk[4096];
      const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        keep_alive = false;
        break;
      }
      buffer.append(chunk, static_cast<size_t>(n));
    }
    if (!keep_alive) break;
    // The check in the loop lets exactly 16384 bytes pass, and one more read may bring the buffer
    // to 20480, so a complete head can still exceed the limit.
    if (head_end > max_head) {
      send_status(socket, 431, "Request Header Fields Too Large", false, false);
      break;
    }
    MediaRequest request;
    const bool parsed = parse_media_request(std::string_view(buffer).substr(0, head_end), request);
    // Done after parsing, which reads a view into this buffer; the request has its own strings.
    // The 4 covers the blank line's "\r\n\r\n".
    buffer.erase(0, head_end + 4);
    if (!parsed) {
      send_status(socket, 400, "Bad Request", false, false);
      break;
    }
    // A body is never expected; rather than read it, the connection ends.
    keep_alive = request.keep_alive && !request.has_body;
    const bool head_only = request.method == "HEAD";
    if (request.method != "GET" && !head_only) {
      send_status(socket, 405, "Method Not Allowed", false, false);
      break;
    }
    // A wrong token gets its 403 before the file system is touched, and the connection may go on.
    const auto path = media_path_from_target(request.target, token_);
    if (!path) {
      if (!send_status(socket, 403, "Forbidden", keep_alive, head_only)) break;
      continue;
    }
    // The scope's own opening: the requested path is judged before anything
    // is opened, then the file the kernel opened. Only video is served here.
    shell::AssetFile file = open_asset(*scope_.rules(), *path);
    int status = file.status;
    // The content type is known once the file is open, so other files are turned down here and
    // answered like a forbidden path.
    if (status == 200 && !file.content_type.starts_with("video/")) status = 403;
    if (status != 200) {
      const bool sent = status == 404 ? send_status(socket, 404, "Not Found", keep_alive, head_only)
                        : status == 400 ? send_status(socket, 400, "Bad Request", keep_alive, head_only)
                                        : send_status(socket, 403, "Forbidden", keep_alive, head_only);
      if (!sent) break;
      continue;
    }
    const std::uint64_t size = file.size;
    const ByteRange range = parse_byte_range(request.range, size);
    const std::string type = fmt::format("Content-Type: {}\r\nAccept-Ranges: bytes\r\n", file.content_type);
    bool ok = true;
    switch (range.kind) {
      case ByteRange::Kind::unsatisfiable:
        ok = send_all(socket, status_head(416, "Range Not Satisfiable",
                                          fmt::format("Content-Range: {}\r\n", content_range(range, size)), 0,
                                          keep_alive));
        break;
      case ByteRange::Kind::partial:
        // For HEAD the headers are the same as for GET, and the file part is skipped.
        ok = send_all(socket, status_head(206, "Partial Content",
                                          type + fmt::format("Content-Range: {}\r\n", content_range(range, size)),
                                          range.length(), keep_alive)) &&
             (head_only || send_file_part(socket, file.fd.get(), range.first, range.length()));
        break;
      case ByteRange::Kind::whole:
        ok = send_all(socket, status_head(200, "OK", type, size, keep_alive)) &&
             (head_only || send_file_part(socket, file.fd.get(), 0, size));
        break;
    }
    // After a failed send the client cannot tell where the next answer would begin, so the
    // connection ends.
    if (!ok) break;
  }
  ::shutdown(socket, SHUT_RDWR);
  // Set last, because the acceptor joins this thread and erases the connection, closing its
  // socket, once it sees the flag.
  connection.finished = true;
}

}  // namespace shell::gtk
