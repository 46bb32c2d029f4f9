/*
 * Turns comma-separated text into a list of 32-bit integers. The list function cuts the text at
 * each comma and hands the pieces to a strict parser, keeping accepted values in input order,
 * duplicates included.
 */
#include "util/pid_list.h"

#include <charconv>
#include <limits>

namespace util {
namespace {

bool parse_int32(std::string_view piece, std::int32_t& out) {
  bool negative = false;
  if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
    negative = piece.front() == '-';
    piece.remove_prefix(1);
  }
  if (piece.empty()) return false;
  for (char c : piece)
    if (c < '0' || c > '9') return false;
  // Read unsigned in 64 bits so that -2147483648 fits: its magnitude, 2147483648, is one above the
  // positive limit and passes only with a minus sign.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), magnitude);
  if (ec != std::errc() || end != piece.data() + piece.size()) return false;
  const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int32_t>::max()) + 1
                                       : std::uint64_t(std::numeric_limits<std::int32_t>::max());
  if (magnitude > limit) return false;
  out = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude)) : static_cast<std::int32_t>(magnitude);
  return true;
}

}  // namespace

std::vector<std::int32_t> parse_pid_list(std::string_view text) {
  std::vector<std::int32_t> pids;
  while (true) {
    const auto comma = text.find(',');
    std::int32_t pid = 0;
    if (parse_int32(text.substr(0, comma), pid)) pids.push_back(pid);
    // Tested after parsing, because the last piece has no comma behind it.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return pids;
}

}  // namespace util
