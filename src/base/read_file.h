#pragma once
// Reading a whole file through a close-on-exec descriptor, so a child that is
// started at the same moment on another thread never inherits it.
#include <filesystem>
#include <optional>
#include <string>

namespace base {

// The file's bytes, or nothing with the system's error code in `code`
// (ENOENT when it is missing).
std::optional<std::string> read_whole_file(const std::filesystem::path& path, int& code);
inline std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  int code = 0;
  return read_whole_file(path, code);
}

}  // namespace base
