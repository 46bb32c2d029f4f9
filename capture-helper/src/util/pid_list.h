#pragma once
// The process-id list argument of `windows`: "12,abc,,+34,-5".
#include <cstdint>
#include <string_view>
#include <vector>

namespace util {

// Splits at every ","; keeps each piece that is, in full, a decimal signed
// 32-bit integer with an optional leading sign; drops the rest silently.
std::vector<std::int32_t> parse_pid_list(std::string_view text);

}  // namespace util
