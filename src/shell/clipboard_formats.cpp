/*
 * Builds the three clipboard texts for one file from a single absolute, normalised path, so that
 * they name the same file.
 */
#include "shell/clipboard_formats.h"

#include <filesystem>
#include <system_error>

#include "base/utf8.h"

namespace shell {

std::string file_uri(std::string_view absolute_path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Unsigned, because a negative char would index outside the hex table. The byte 0xE9 gives
  // hex[14] and hex[9], so "%E9".
  for (unsigned char c : absolute_path) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~' || c == '/';
    if (keep) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(hex[c >> 4]);
      uri.push_back(hex[c & 15]);
    }
  }
  return uri;
}

std::optional<FileReferenceClip> file_reference_clip(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos || !base::is_valid_utf8(path)) return std::nullopt;
  std::filesystem::path p{std::string(path)};
  if (p.is_relative()) {
    // The error_code form reports an unreadable current folder as an empty result instead of an
    // exception.
    std::error_code ec;
    p = std::filesystem::absolute(p, ec);
    if (ec) return std::nullopt;
  }
  std::string absolute = p.lexically_normal().string();
  FileReferenceClip clip;
  std::string uri = file_uri(absolute);
  clip.uri_list = uri + "\r\n";
  clip.gnome_copied_files = "copy\n" + uri;
  clip.text = absolute;
  return clip;
}

}  // namespace shell
