#include "record/event_writer.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace record {
namespace {

std::mutex& output_lock() {
  static std::mutex lock;
  return lock;
}

std::atomic<int> event_fd{STDOUT_FILENO};
// Set by the final event (stopped, cancelled, error): nothing follows it,
// whichever thread tries in the moment before the process ends.
bool final_sent = false;

bool is_final(const std::string& name) { return name == "stopped" || name == "cancelled" || name == "error"; }

}  // namespace

std::string format_event_line(const std::string& name, const EventFields& fields) {
  EventFields obj = fields.is_object() ? fields : EventFields::object();
  obj["event"] = name;
  std::string text;
  try {
    text = obj.dump(-1, ' ', false, EventFields::error_handler_t::replace);
  } catch (const EventFields::exception&) {
    return {};
  }
  // A "/" can only occur inside strings in the dumped text.
  std::string line;
  line.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '/') line += '\\';
    line += c;
  }
  line += '\n';
  return line;
}

void emit(const std::string& name, const EventFields& fields) {
  const std::string line = format_event_line(name, fields);
  if (line.empty()) return;
  std::lock_guard<std::mutex> hold(output_lock());
  if (final_sent) return;
  if (is_final(name)) final_sent = true;
  const int fd = event_fd.load();
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // closed or broken output: the line is dropped
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void set_event_fd(int fd) {
  std::lock_guard<std::mutex> hold(output_lock());
  event_fd.store(fd);
  final_sent = false;
}

}  // namespace record
