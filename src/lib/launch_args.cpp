/*
 * Reads the start-up flags in one pass over the arguments. Unknown arguments are ignored, and an
 * unusable self-test number falls back to the default instead of failing.
 */
#include "lib/launch_args.h"

#include <algorithm>
#include <charconv>

namespace lib {

std::uint64_t selftest_seconds_from(std::optional<std::string_view> next) {
  if (!next) return default_selftest_seconds;
  std::string_view digits = *next;
  // std::from_chars accepts no plus sign, so one is removed: "+7" gives 7, while "++7" fails the
  // digit check.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return default_selftest_seconds;
  std::uint64_t seconds = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  if (error != std::errc() || end != digits.data() + digits.size()) return default_selftest_seconds;
  return seconds;
}

LaunchArgs parse_launch_args(const std::vector<std::string>& args) {
  LaunchArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == autostart_argument) parsed.autostart = true;
    if (arg == automation_argument) parsed.automation = true;
    // The following argument is only looked at, not consumed: "--selftest-record --autostart"
    // gives 5 seconds and also sets autostart.
    if (arg == selftest_argument && !parsed.selftest_seconds) {
      const auto next = i + 1 < args.size() ? std::optional<std::string_view>(args[i + 1]) : std::nullopt;
      parsed.selftest_seconds = selftest_seconds_from(next);
    }
  }
  return parsed;
}

}  // namespace lib
