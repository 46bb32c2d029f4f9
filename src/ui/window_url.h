#pragma once
// The URLs of the application's windows: the one embedded page index.html
// with the view to show and the window's own query. Pure; any thread.
#include <string>
#include <string_view>

namespace ui {

// Every byte of the UTF-8 text except A–Z, a–z, 0–9, "-", ".", "_" and "~"
// becomes "%" and two upper-case hexadecimal digits ("a &" → "a%20%26").
std::string percent_encode(std::string_view text);

// "index.html?view={view}{query}": `query` is a run of "&name=value" pairs
// whose free-text values the caller has percent-encoded.
std::string window_url(std::string_view view, std::string_view query = {});

}  // namespace ui
