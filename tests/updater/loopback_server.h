/*
 * Serves one connection at a time: the constructor binds a port and starts serve(), which reads a
 * request up to the end of its headers, looks up the path and writes the stored answer. Tests
 * build URLs from base(), may replace answers with set() while it runs, and read the asked paths
 * in order from requests(). The mutex guards the routes and the request list, which both threads
 * use.
 */
#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for the updater's tests: each path
// answers a fixed status, body and headers; anything else is 404. Serves on a
// thread of its own until destroyed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    bool with_length = true;
    std::string type = "application/json";
  };

  LoopbackServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // The port was left at 0 for the kernel to choose a free one, so it has to be read back.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread is joined before the socket is closed, so serve() can't poll a closed descriptor.
  // The 50 ms poll timeout is what lets it notice the flag.
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void set(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(answer);
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      // For "GET /a HTTP/1.0" the spaces are at 3 and 6, giving substr(4, 2), "/a". A request
      // without a space is recorded as an empty path.
      const std::size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
      const std::string path = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
      Answer a{404, "not found", true, "text/plain"};
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(path);
        if (auto it = routes_.find(path); it != routes_.end()) a = it->second;
      }
      std::string head = "HTTP/1.0 " + std::to_string(a.status) + " X\r\nContent-Type: " + a.type + "\r\n";
      // Without this header the client learns the end of the body from the closing connection and
      // can't know the total beforehand.
      if (a.with_length) head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
      head += "Connection: close\r\n\r\n";
      std::string all = head + (a.status == 204 ? std::string() : a.body);
      std::size_t sent = 0;
      while (sent < all.size()) {
        // MSG_NOSIGNAL turns a client that has hung up into an error return; otherwise SIGPIPE
        // would end the test program.
        const ssize_t n = ::send(client, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(client, SHUT_WR);
      ::close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Answer> routes_;
  std::vector<std::string> requests_;
  std::thread thread_;
};
