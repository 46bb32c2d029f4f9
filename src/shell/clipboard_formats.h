#pragma once
// What a file reference on the clipboard consists of: a URI list, GNOME's
// copied-files form (which file managers paste as the file itself) and the
// path as plain text. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct FileReferenceClip {
  std::string uri_list;            // text/uri-list: "file:///…\r\n"
  std::string gnome_copied_files;  // x-special/gnome-copied-files: "copy\nfile:///…"
  std::string text;                // the absolute path
};

// A file: URI with every byte but unreserved characters and "/" percent-encoded.
std::string file_uri(std::string_view absolute_path);

// Nothing when `path` is empty, holds a NUL byte or is not valid UTF-8. A
// relative path is taken from the current folder. The file need not exist.
std::optional<FileReferenceClip> file_reference_clip(std::string_view path);

}  // namespace shell
