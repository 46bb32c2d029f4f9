/*
 * Builds page addresses and encodes the free text that goes into them, byte by byte.
 */
#include "ui/window_url.h"

#include <fmt/format.h>

namespace ui {

namespace {
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
}  // namespace

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // The cast keeps bytes above 7F positive where char is signed: `é` is C3 A9 and gives
    // `%C3%A9`.
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c))
      out.push_back(ch);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string window_url(std::string_view view, std::string_view query) {
  return fmt::format("index.html?view={}{}", view, query);
}

}  // namespace ui
