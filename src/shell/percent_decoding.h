#pragma once
// Percent-decoding of URL parts (RFC 3986). Pure; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Every "%XX" (two hexadecimal digits, either case) becomes its byte; every
// other character is kept ("+" stays "+"). A "%" not followed by two
// hexadecimal digits makes the whole text invalid.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace shell
