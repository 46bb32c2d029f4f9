/*
 * Parses the number texts of a probe strictly: a text counts only when all of it is a number.
 * parse_rate builds on parse_decimal and puts defaults where a part does not parse.
 */
#include "ffmpeg/probe_numbers.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace ffmpeg {

std::optional<double> parse_decimal(std::string_view text) {
  // from_chars takes no leading "+"; a sign after it ("+-1") stays refused.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this test "+-1" would pass as -1 once its plus is gone.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The end must be reached as well, so "12.5s" is refused instead of read as 12.5.
  if (ec != std::errc() || end != text.data() + text.size()) {
    // Out of range is still a number of the standard syntax: ±inf or ±0.
    if (ec == std::errc::result_out_of_range && end == text.data() + text.size())
      return std::strtod(std::string(text).c_str(), nullptr);
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits are checked above, so what fails here is a number too large for 64 bits; it gives
  // nothing, not a clamped value.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

double parse_rate(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return parse_decimal(text).value_or(0.0);
  const std::string_view rest = text.substr(slash + 1);
  const double numerator = parse_decimal(text.substr(0, slash)).value_or(0.0);
  // For "30/1/2" the rest is "1/2" and the denominator "1". For "30/" it is empty, which does not
  // parse and counts as 1.
  const double denominator = parse_decimal(rest.substr(0, rest.find('/'))).value_or(1.0);
  if (denominator == 0) return 0;
  return numerator / denominator;
}

}  // namespace ffmpeg
