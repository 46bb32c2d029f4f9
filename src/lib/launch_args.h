#pragma once
// The command line of qelvar as start-up reads it: the raw argv, every
// argument (the program path included), each compared exactly and
// case-sensitively. Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lib {

inline constexpr std::string_view autostart_argument = "--autostart";
inline constexpr std::string_view selftest_argument = "--selftest-record";
inline constexpr std::string_view automation_argument = "--automation";

// Seconds a self-test records when no usable number follows its argument.
inline constexpr std::uint64_t default_selftest_seconds = 5;

struct LaunchArgs {
  // Started by the login item (`--autostart` anywhere).
  bool autostart = false;
  // Self-test mode: the seconds to record, present when some argument is
  // exactly `--selftest-record`.
  std::optional<std::uint64_t> selftest_seconds;
  // Test runs only: lets WebKitWebDriver drive the windows.
  bool automation = false;
};

// The self-test's N from the argument after `--selftest-record` (nothing when
// there is none): an unsigned 64-bit decimal number with an optional leading
// "+"; anything else (a sign alone, "-", other characters, an empty text, a
// value beyond 64 bits) gives the default of 5.
std::uint64_t selftest_seconds_from(std::optional<std::string_view> next);

// Only the first `--selftest-record` counts.
LaunchArgs parse_launch_args(const std::vector<std::string>& args);

}  // namespace lib
