// The shell's loopback media server: request parsing, the token, and a live
// server answering over real sockets (ranges, keep-alive, refusals, stop with
// a client still connected).
#include "shell/linux/media_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using shell::gtk::MediaRequest;
using shell::gtk::MediaServer;

namespace {

TEST(MediaRequestParse, ReadsTheFieldsThatMatter) {
  struct Case {
    const char* head;
    bool ok;
    const char* method;
    const char* range;
    bool keep_alive;
    bool has_body;
  };
  // Keep-alive follows the protocol version unless a Connection header says otherwise: on for
  // HTTP/1.1, off for HTTP/1.0. Header names and the word "Close" match in any letter case, blanks
  // around a value are trimmed, and either a length or a transfer encoding marks a body. A missing
  // version, a protocol other than HTTP and a header line without a colon make the parse fail.
  const Case cases[] = {
      {"GET /t/a.mp4 HTTP/1.1\r\nHost: x\r\nRange: bytes=0-", true, "GET", "bytes=0-", true, false},
      {"HEAD /t/a.mp4 HTTP/1.1\r\nconnection: Close", true, "HEAD", "", false, false},
      {"GET /t/a.mp4 HTTP/1.0", true, "GET", "", false, false},
      {"GET /t/a.mp4 HTTP/1.0\r\nConnection: keep-alive", true, "GET", "", true, false},
      {"POST /t/a.mp4 HTTP/1.1\r\nContent-Length: 5", true, "POST", "", true, true},
      {"GET /t/a.mp4 HTTP/1.1\r\nTransfer-Encoding: chunked", true, "GET", "", true, true},
      {"GET /t/a.mp4 HTTP/1.1\r\nRANGE:   bytes=5-9  ", true, "GET", "bytes=5-9", true, false},
      {"GET /t/a.mp4", false, "", "", true, false},
      {"GET /t/a.mp4 SPDY/3", false, "", "", true, false},
      {"GET /t/a.mp4 HTTP/1.1\r\nno colon here", false, "", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    MediaRequest r;
    ASSERT_EQ(shell::gtk::parse_media_request(c.head, r), c.ok);
    // A refused head leaves no fields worth comparing, so the remaining columns of those rows are
    // only fillers.
    if (!c.ok) continue;
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, "/t/a.mp4");
    EXPECT_EQ(r.range, c.range);
    EXPECT_EQ(r.keep_alive, c.keep_alive);
    EXPECT_EQ(r.has_body, c.has_body);
  }
}

TEST(MediaRequestTarget, NeedsTheTokenAsTheFirstSegment) {
  const std::string token = "00ff00ff";
  struct Case {
    const char* target;
    const char* path;  // nullptr: refused
  };
  // The token has to equal the whole first segment, so one digit off, a shorter prefix and a
  // longer segment are refused alike. What follows keeps its leading slash, loses its query and
  // fragment and is percent-decoded, which is why "/%2Fhome" gives "//home". An encoded zero byte
  // or a bad escape refuses the target.
  const Case cases[] = {
      {"/00ff00ff/home/u/a.mp4", "/home/u/a.mp4"},
      {"/00ff00ff/%E8%A7%86%E9%A2%91/a%20b.mp4?x=1#f", "/\xE8\xA7\x86\xE9\xA2\x91/a b.mp4"},
      {"/00ff00ff/%2Fhome/a.mp4", "//home/a.mp4"},
      {"/00ff00fe/home/u/a.mp4", nullptr},
      {"/00ff00ff", nullptr},
      {"/00ff00ffx/home/a.mp4", nullptr},
      {"/00ff/home/a.mp4", nullptr},
      {"/home/u/a.mp4", nullptr},
      {"00ff00ff/home/a.mp4", nullptr},
      {"/00ff00ff/a%00b.mp4", nullptr},
      {"/00ff00ff/a%zz.mp4", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto got = shell::gtk::media_path_from_target(c.target, token);
    if (!c.path) {
      EXPECT_FALSE(got);
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.path);
    }
  }
  // The first segment of "//a.mp4" is empty and would equal an empty token, so an empty token has
  // to match nothing.
  EXPECT_FALSE(shell::gtk::media_path_from_target("//a.mp4", ""));
}

// A client on one connection.
class Client {
 public:
  // The outcome of connecting is stored instead of asserted, because a fatal gtest assertion
  // cannot be used in a constructor.
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion; otherwise SIGPIPE
  // would end the whole test program. The assertion leaves only this function, so the calling test
  // goes on.
  void send(const std::string& text) { ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }
  // One answer: the head and as many body bytes as Content-Length says.
  std::string answer() {
    // Bytes left over from an earlier read are searched first, since a pipelined answer may
    // already be here in full.
    while (buffer_.find("\r\n\r\n") == std::string::npos && fill()) {
    }
    const auto end = buffer_.find("\r\n\r\n");
    // The connection ended or stayed silent before the head was complete; the caller sees an empty
    // string, in which no status can be found.
    if (end == std::string::npos) return {};
    std::string head = buffer_.substr(0, end + 4);
    std::size_t length = 0;
    // 16 is the length of "Content-Length: ", and stoul stops at the line end. The search is
    // case-sensitive, and without the header the body counts as empty.
    if (auto at = head.find("Content-Length: "); at != std::string::npos) length = std::stoul(head.substr(at + 16));
    if (head.find(" 206 ") == std::string::npos && head.find(" 200 ") == std::string::npos) {
      length = head.find("HEAD") == std::string::npos ? length : 0;
    }
    while (buffer_.size() < end + 4 + length && fill()) {
    }
    // For "bytes=2-5" this is the head and four bytes, and whatever follows stays buffered as the
    // start of the next answer. The minimum covers a connection that ended before the announced
    // length.
    std::string out = buffer_.substr(0, std::min(buffer_.size(), end + 4 + length));
    buffer_.erase(0, out.size());
    return out;
  }
  // True only for an orderly end of stream within ten seconds. An unread byte or a reset gives
  // false, so a pending answer must be taken with answer() first.
  bool closed_by_server() {
    char c;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) return false;
    return ::recv(fd_, &c, 1, 0) == 0;
  }

 private:
  // Appends whatever one read delivers; false means ten seconds of silence, an error or the end of
  // the stream, and it ends the loops in answer().
  bool fill() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

// Each test gets its own temporary folder and a running server whose scope holds only the "in"
// subfolder. The video outside it and the link pointing there exist to be refused.
class MediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/media-server-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    fs::create_directories(root_ / "in");
    // Sixteen bytes that each spell their own offset in hex, so an expected range can be read off
    // directly: 2-5 is "2345".
    std::ofstream(root_ / "in" / "a b.mp4", std::ios::binary) << "0123456789abcdef";
    std::ofstream(root_ / "in" / "notes.txt") << "text";
    std::ofstream(root_ / "out.mp4", std::ios::binary) << "secret";
    fs::create_symlink(root_ / "out.mp4", root_ / "in" / "link.mp4");
    scope_.add_root(root_ / "in");
    ASSERT_TRUE(server_.start());
    const std::string& base = server_.base_url();
    // The last colon stands before the port; stoi stops at the slash after the digits, and the
    // prefix starts at that slash.
    const auto colon = base.rfind(':');
    port_ = std::stoi(base.substr(colon + 1));
    prefix_ = base.substr(base.find('/', colon));  // "/<token>/"
  }
  void TearDown() override {
    // Also runs after the test that has already stopped the server, so a second stop() has to be
    // harmless.
    server_.stop();
    fs::remove_all(root_);
  }
  // Each header in `extra` must bring its own line end, as the final one added here is the blank
  // line that closes the head.
  std::string get(const std::string& path_part, const std::string& extra = "") {
    return "GET " + prefix_ + path_part + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
  }
  // The leading slash is dropped because prefix_ already ends in one. The name goes into the
  // target as it is, so the caller percent-encodes it.
  std::string in(const std::string& name) { return (root_ / "in").relative_path().string() + "/" + name; }

  fs::path root_;
  // Declared before server_, which is built from it and therefore destroyed first.
  shell::AssetScope scope_;
  MediaServer server_{scope_};
  int port_ = 0;
  std::string prefix_;
};

TEST_F(MediaServerTest, ServesRangesAndKeepsTheConnection) {
  ASSERT_EQ(prefix_.size(), 66u);  // "/" + 64 hex digits + "/"
  Client c(port_);
  ASSERT_TRUE(c.connected());
  // Two requests sent at once on one connection, answered in order.
  c.send(get(in("a%20b.mp4"), "Range: bytes=2-5\r\n") + get(in("a%20b.mp4")));
  const std::string first = c.answer();
  EXPECT_NE(first.find("HTTP/1.1 206 "), std::string::npos) << first;
  EXPECT_NE(first.find("Content-Range: bytes 2-5/16\r\n"), std::string::npos);
  EXPECT_NE(first.find("Content-Type: video/mp4"), std::string::npos);
  EXPECT_TRUE(first.ends_with("\r\n\r\n2345"));
  const std::string second = c.answer();
  EXPECT_NE(second.find("HTTP/1.1 200 "), std::string::npos) << second;
  EXPECT_TRUE(second.ends_with("0123456789abcdef"));
  // The file's last offset is 15, so a range from 16 has nothing to send. The request reuses the
  // connection, which shows it survived two answers.
  c.send(get(in("a%20b.mp4"), "Range: bytes=16-\r\n"));
  EXPECT_NE(c.answer().find("HTTP/1.1 416 "), std::string::npos);
}

TEST_F(MediaServerTest, RefusesWhatTheScopeAndTheTokenDoNotAllow) {
  const std::string root_rel = root_.relative_path().string();
  struct Case {
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      {"GET /" + in("a%20b.mp4") + " HTTP/1.1\r\n\r\n", " 403 "},                 // no token
      {"GET /" + std::string(64, '0') + "/" + in("a%20b.mp4") + " HTTP/1.1\r\n\r\n", " 403 "},
      {get(root_rel + "/out.mp4"), " 403 "},                                       // outside the root
      {get(in("link.mp4")), " 403 "},                                              // a link leading out
      {get(in("..") + "/out.mp4"), " 403 "},                                       // dot segments
      {get(in("notes.txt")), " 403 "},                                             // not a video
      {get(root_rel + "/in"), " 403 "},                                            // a folder: no listing
      {get(in("missing.mp4")), " 404 "},
      {"DELETE " + prefix_ + in("a%20b.mp4") + " HTTP/1.1\r\n\r\n", " 405 "},
      {"GET " + prefix_ + "x HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", " 431 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 120));
    // A new connection for each row, so a refusal that closes its connection cannot disturb the
    // next one.
    Client client(port_);
    client.send(c.request);
    const std::string answer = client.answer();
    EXPECT_NE(answer.find(c.status), std::string::npos) << answer.substr(0, 200);
    // The content of out.mp4, which the direct path, the link and the dot segments all aim at; it
    // must not leak even beside a refusing status.
    EXPECT_EQ(answer.find("secret"), std::string::npos);
  }
}

TEST_F(MediaServerTest, StopsWithClientsStillConnected) {
  Client idle(port_);
  Client half(port_);
  ASSERT_TRUE(idle.connected());
  half.send("GET " + prefix_);  // a head that never ends
  idle.send(get(in("a%20b.mp4")));
  // Taking the whole answer shows this connection is being served, and leaves no bytes that would
  // make closed_by_server() report false.
  EXPECT_NE(idle.answer().find(" 200 "), std::string::npos);
  server_.stop();  // joins every connection's thread
  EXPECT_TRUE(idle.closed_by_server());
  EXPECT_TRUE(half.closed_by_server());
  EXPECT_TRUE(server_.base_url().empty());
}

}  // namespace
