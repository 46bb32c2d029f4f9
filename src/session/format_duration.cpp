/*
 * Turns seconds into clock text by clamping to a 64-bit count, then dividing.
 */
#include "session/format_duration.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace session {

std::string format_duration(double seconds) {
  if (!(seconds > 0)) seconds = 0;  // NaN too
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // Casting a double of 2^64 or more is undefined, so those saturate first.
  const std::uint64_t s = seconds >= 18446744073709551616.0 ? max : static_cast<std::uint64_t>(seconds);
  if (s < 3600) return fmt::format("{:02}:{:02}", s / 60, s % 60);
  return fmt::format("{}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
}

}  // namespace session
