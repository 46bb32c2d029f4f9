/*
 * Collects a file's bytes in steps of up to 64 KiB, retrying a read that a signal interrupted;
 * `code` is written only on failure.
 */
#include "base/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace base {

std::optional<std::string> read_whole_file(const std::filesystem::path& path, int& code) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    code = errno;
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      code = errno;
      return std::nullopt;
    }
    // Zero bytes mean the end, so an empty file gives an empty string, not nullopt.
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace base
