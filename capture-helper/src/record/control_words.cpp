/*
 * Cuts a descriptor's byte stream into lines and sorts a line into one of the known words.
 * LineReader keeps its buffer between calls, because one read may bring several lines or only part
 * of one. parse_control_line shares no state with it and works on a line already cut.
 */
#include "record/control_words.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace record {
namespace {

// Length of a horizontal white-space character at the front of `s`, or 0:
// space, tab and the Unicode space separators (no-break space, the
// typographic spaces, ideographic space…).
size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = static_cast<unsigned char>(s[0]);
  if (b == ' ' || b == '\t') return 1;
  static constexpr std::string_view wide[] = {
      "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
      "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u202f", "\u205f", "\u3000"};
  for (std::string_view w : wide)
    if (s.substr(0, w.size()) == w) return w.size();
  return 0;
}

size_t trailing_space(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = static_cast<unsigned char>(s.back());
  if (b == ' ' || b == '\t') return 1;
  // The wide spaces take two or three bytes in UTF-8, so both suffix lengths are tried; the match
  // must fill the whole suffix.
  for (size_t n = 2; n <= 3 && n <= s.size(); ++n)
    if (leading_space(s.substr(s.size() - n)) == n) return n;
  return 0;
}

}  // namespace

ControlWord parse_control_line(const std::string& line) {
  std::string_view s = line;
  while (size_t n = leading_space(s)) s.remove_prefix(n);
  while (size_t n = trailing_space(s)) s.remove_suffix(n);
  if (s.empty()) return ControlWord::blank;
  if (s == "pause") return ControlWord::pause;
  if (s == "resume") return ControlWord::resume;
  if (s == "stop") return ControlWord::stop;
  if (s == "cancel") return ControlWord::cancel;
  // Case counts, so "Stop" ends up here.
  return ControlWord::unknown;
}

std::optional<std::string> LineReader::next_line() {
  for (;;) {
    // Lines already buffered are returned before another read, which could block.
    const size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (at_end_) {
      // Leftover text is returned once as the last line; the call after that finds the buffer
      // empty.
      if (buffer_.empty()) return std::nullopt;
      std::string line = std::move(buffer_);
      buffer_.clear();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // End of input and errors both loop back, so an unterminated last line is still delivered.
    if (n <= 0) {
      at_end_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace record
