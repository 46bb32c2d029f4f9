#pragma once
// The number texts of ffprobe's JSON output: decimal numbers ("12.480000"),
// unsigned counts ("1234") and frame rates ("30000/1001"). Pure; any thread.
#include <cstdint>
#include <optional>
#include <string_view>

namespace ffmpeg {

// The whole text as a floating-point number in the standard syntax: an
// optional sign, digits with an optional fraction and exponent, or "inf",
// "infinity", "nan" in any case. No surrounding spaces, no hexadecimal.
std::optional<double> parse_decimal(std::string_view text);

// An optional "+" and decimal digits only, fitting in 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// A frame rate: "num/den" (the denominator runs to the next "/" or the end;
// a numerator that does not parse counts 0, a denominator 1; a zero
// denominator gives 0), or a plain number (0 when it does not parse).
// "30000/1001" → 29.97…, "30/" → 30, "0/0" → 0, "25" → 25.
double parse_rate(std::string_view text);

}  // namespace ffmpeg
