/*
 * Turns JSON into UTF-8 text on standard output, either as an indented document through stdio or
 * as one-line events written straight to the descriptor.
 */
#include "util/json_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace util {

std::string format_document(const nlohmann::json& document) {
  // nlohmann::json keeps object keys sorted; `replace` writes U+FFFD for
  // every broken sequence instead of throwing.
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void print_document(const nlohmann::json& document) {
  const std::string text = format_document(document);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Left in stdio's buffer, the text could come out after a later event line, which bypasses that
  // buffer.
  std::fflush(stdout);
}

std::string format_event_line(const nlohmann::json& object) {
  // Indent -1 puts everything on one line; line breaks inside strings are escaped, so the final
  // newline alone ends the event.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void print_event_line(const nlohmann::json& object) {
  static std::mutex lock;
  const std::string line = format_event_line(object);
  // Held until the whole line is out, as another thread's event could otherwise land between two
  // partial writes.
  std::lock_guard guard(lock);
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // If 60 of 100 bytes were taken, the next round sends the remaining 40.
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace util
