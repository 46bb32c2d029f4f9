/*
 * Turns the Range header of a file request into the bytes to send, and formats the matching
 * Content-Range value. The parser starts from a whole-file answer and returns it as soon as the
 * syntax does not fit; only well-formed numbers are then checked against the file size. Positions
 * are 64-bit and inclusive at both ends.
 */
#include "shell/byte_range.h"

#include <charconv>

namespace shell {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Returns false for empty text, a non-digit or a value beyond 64 bits, so "18446744073709551616"
// makes the header ignored rather than wrapping to 0.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

bool unit_is_bytes(std::string_view unit) {
  if (unit.size() != 5) return false;
  const char* want = "bytes";
  for (std::size_t i = 0; i < 5; ++i) {
    char c = unit[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

}  // namespace

ByteRange parse_byte_range(std::string_view header, std::uint64_t size) {
  ByteRange whole;
  header = trim(header);
  auto eq = header.find('=');
  if (eq == std::string_view::npos || !unit_is_bytes(trim(header.substr(0, eq)))) return whole;
  std::string_view ranges = trim(header.substr(eq + 1));
  if (ranges.find(',') != std::string_view::npos) return whole;
  auto dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view first_text = trim(ranges.substr(0, dash));
  std::string_view last_text = trim(ranges.substr(dash + 1));

  ByteRange r;
  r.kind = ByteRange::Kind::partial;
  if (first_text.empty()) {
    // Suffix range: the last n bytes.
    std::uint64_t n = 0;
    if (!parse_number(last_text, n)) return whole;
    // Handling an empty file here also keeps size - 1 below from wrapping.
    if (n == 0 || size == 0) return {ByteRange::Kind::unsatisfiable, 0, 0};
    // For "bytes=-500" on 200 bytes, n becomes 200 and the range is 0-199.
    if (n > size) n = size;
    r.first = size - n;
    r.last = size - 1;
    return r;
  }
  std::uint64_t first = 0;
  if (!parse_number(first_text, first)) return whole;
  std::uint64_t last = 0;
  if (last_text.empty()) {
    // An open end takes the largest value and is cut to size - 1 below, so "bytes=100-" on 1000
    // bytes gives 100-999.
    last = UINT64_MAX;
  } else if (!parse_number(last_text, last) || last < first) {
    return whole;
  }
  if (first >= size) return {ByteRange::Kind::unsatisfiable, 0, 0};
  r.first = first;
  r.last = last >= size ? size - 1 : last;
  return r;
}

std::string content_range(const ByteRange& range, std::uint64_t size) {
  if (range.kind == ByteRange::Kind::partial)
    return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + std::to_string(size);
  return "bytes */" + std::to_string(size);
}

}  // namespace shell
