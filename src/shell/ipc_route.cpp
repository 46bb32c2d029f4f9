/*
 * Reduces a page's URL to a path and the path to a command name, tells raw bodies from others by
 * content type, and words the refusals. Nothing is kept between calls. page_path_from_url cuts the
 * query and fragment, which ipc_command_from_path would otherwise take as part of the name.
 */
#include "shell/ipc_route.h"

#include <fmt/format.h>

#include "base/json_util.h"
#include "base/utf8.h"
#include "shell/percent_decoding.h"

namespace shell {
namespace {

constexpr std::string_view kPageOrigin = "app://localhost";
constexpr std::string_view kIpcPrefix = "/__ipc__/";

}  // namespace

std::optional<std::string> page_path_from_url(std::string_view url) {
  if (url.substr(0, kPageOrigin.size()) != kPageOrigin) return std::nullopt;
  std::string_view rest = url.substr(kPageOrigin.size());
  if (rest.empty()) return std::string("/");
  if (rest.front() != '/') return std::nullopt;  // "app://localhostx/…" or a port
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

bool is_own_page_url(std::string_view url) {
  return url.substr(0, kPageOrigin.size() + 1) == "app://localhost/";
}

std::optional<std::string> ipc_command_from_path(std::string_view path) {
  if (path.substr(0, kIpcPrefix.size()) != kIpcPrefix) return std::nullopt;
  auto name = percent_decode(path.substr(kIpcPrefix.size()));
  if (!name || name->empty()) return std::nullopt;
  // Checked after decoding, so "%2F" is refused like a plain slash. As signed char, UTF-8 bytes
  // from 0x80 up would be negative and fail the < 0x20 test.
  for (unsigned char c : *name)
    if (c < 0x20 || c == 0x7f || c == '/') return std::nullopt;
  return name;
}

bool is_raw_body_content_type(std::string_view content_type) {
  constexpr std::string_view raw = "application/octet-stream";
  if (content_type.size() < raw.size()) return false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = content_type[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != raw[i]) return false;
  }
  // Parameters may follow, but a longer type such as "application/octet-streams" does not match.
  return content_type.size() == raw.size() || content_type[raw.size()] == ';' || content_type[raw.size()] == ' ';
}

std::string rejection_body(std::string_view message) { return base::json_string_literal(message); }

std::string command_not_found_message(std::string_view command) {
  return fmt::format("Command {} not found", base::replace_invalid_utf8(command));
}

std::string command_not_allowed_message(std::string_view command, std::string_view window_label) {
  return fmt::format("Command {} not allowed in window {}", base::replace_invalid_utf8(command),
                     base::replace_invalid_utf8(window_label));
}

}  // namespace shell
