// A scripted stand-in for qelvar-capture, for the tests of the main program's
// helper client. It does on demand what the real helper cannot be made to do:
// answer broken documents, flood its error output, ignore `stop`.
//
// One-shot words (anything but "record"): with FAKE_CAPTURE_DIR set, the call
// is appended to $FAKE_CAPTURE_DIR/calls.log as one line (the arguments joined
// by spaces), then <word>.out is copied to standard output and <word>.err to
// standard error when they exist, and the exit code is read from <word>.code
// (default 0; a negative number -N ends the process by signal N instead).
//
// record <scenario> [argument]:
//   play FILE [CODE]   copies FILE to standard output as it is, exits with CODE
//   echo-stdin FILE    appends everything read on standard input to FILE until
//                      its end, then exits 0
//   ignore-stop        reports started, ignores SIGTERM/SIGINT/SIGHUP, reads
//                      standard input to its end and then never exits
//   stderr-flood       writes 1 MiB + 1 byte as one line and then
//                      "最后一行" to standard error, then a stopped event
//   exit-now           exits 0 at once
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

void write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

int one_shot(int argc, char** argv) {
  const char* dir = std::getenv("FAKE_CAPTURE_DIR");
  if (!dir) return 0;
  const std::string base = std::string(dir) + "/" + argv[1];
  std::string call;
  for (int i = 1; i < argc; ++i) call += (i > 1 ? " " : "") + std::string(argv[i]);
  std::ofstream(std::string(dir) + "/calls.log", std::ios::app) << call << "\n";
  std::string text;
  if (read_file(base + ".out", text)) write_all(1, text);
  if (read_file(base + ".err", text)) write_all(2, text);
  int code = 0;
  if (read_file(base + ".code", text)) code = std::atoi(text.c_str());
  if (code < 0) {
    ::signal(-code, SIG_DFL);
    ::raise(-code);
  }
  return code;
}

void drain_stdin(int copy_to = -1) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (copy_to >= 0) write_all(copy_to, std::string(buf, static_cast<std::size_t>(n)));
  }
}

int record(int argc, char** argv) {
  const std::string scenario = argc > 2 ? argv[2] : "";
  if (scenario == "play" && argc > 3) {
    std::string text;
    if (!read_file(argv[3], text)) return 3;
    write_all(1, text);
    return argc > 4 ? std::atoi(argv[4]) : 0;
  }
  if (scenario == "echo-stdin" && argc > 3) {
    const int fd = ::open(argv[3], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return 3;
    drain_stdin(fd);
    ::close(fd);
    return 0;
  }
  if (scenario == "ignore-stop") {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_IGN);
    write_all(1, "{\"event\":\"started\",\"width\":640,\"height\":480}\n");
    drain_stdin();
    for (;;) ::pause();
  }
  if (scenario == "stderr-flood") {
    write_all(2, std::string((1u << 20) + 1, 'x') + "\n最后一行\n");
    write_all(1, "{\"event\":\"stopped\",\"path\":\"/tmp/x.mov\"}\n");
    return 0;
  }
  if (scenario == "exit-now") return 0;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  if (argc < 2) return 2;
  if (std::string(argv[1]) == "record") return record(argc, argv);
  return one_shot(argc, argv);
}
