#pragma once
// A loopback HTTP server for the pages' <video> elements.
//
// WebKitGTK hands a media element's address to GStreamer, which cannot read
// our own asset:// scheme, so recordings are played from
// http://127.0.0.1:<port>/<token>/<percent-encoded path>. The port is chosen
// by the kernel and the token is 32 random bytes drawn for each run; a request
// without it is refused before its path is looked at. Only GET and HEAD, only
// regular video files the asset scope allows (asked about the requested path
// and again about the file the kernel opened), single byte ranges (206, 416),
// no directory listing, nothing cached.
//
// The server runs on threads of its own: one accepting, one per connection
// (at most max_connections at once). Start and stop it from one thread (the
// main thread); base_url() may be read from any thread once start() returned.
// The destructor stops it and joins every thread.
#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "shell/asset_scope.h"

namespace shell::gtk {

class MediaServer {
 public:
  static constexpr int max_connections = 16;

  explicit MediaServer(const AssetScope& scope) : scope_(scope) {}
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // Binds 127.0.0.1 on a free port and starts serving; false (logged) when
  // the socket or the token cannot be had.
  bool start();
  void stop();
  // "http://127.0.0.1:<port>/<token>/", empty while not serving.
  const std::string& base_url() const { return base_url_; }

 private:
  struct Connection {
    base::UniqueFd socket;
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  void accept_loop();
  void serve(Connection& connection);
  void reap_finished();

  const AssetScope& scope_;
  base::UniqueFd listener_;
  base::UniqueFd wake_;  // eventfd: stop() wakes the accepting thread
  std::string token_;
  std::string base_url_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex connections_mutex_;
  std::list<Connection> connections_;
};

// One parsed request head, for the server and its tests. Pure; any thread.
struct MediaRequest {
  std::string method;
  std::string target;
  std::string range;          // the Range header, empty when absent
  bool keep_alive = true;     // HTTP/1.1 without "Connection: close"
  bool has_body = false;      // a Content-Length or Transfer-Encoding was sent
};
// Reads the head (request line and headers, without the blank line); false
// when it does not parse.
bool parse_media_request(std::string_view head, MediaRequest& request);
// The file path named by `target` under "/<token>/", or nothing when the
// token is not the first segment (compared in constant time) or the rest
// does not decode to a path without NUL bytes.
std::optional<std::string> media_path_from_target(std::string_view target, std::string_view token);

}  // namespace shell::gtk
