/*
 * Sends a buffer piece by piece, trying `send` first and changing to `write` once the descriptor
 * proves not to be a socket. After a failure, part of the data may already have gone out.
 */
#include "base/write_all.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>

namespace base {

bool write_all(int fd, std::string_view data) {
  bool socket = true;  // until the descriptor says otherwise
  while (!data.empty()) {
    const std::size_t chunk = std::min<std::size_t>(data.size(), SSIZE_MAX);
    ssize_t n = socket ? ::send(fd, data.data(), chunk, MSG_NOSIGNAL) : ::write(fd, data.data(), chunk);
    if (n < 0 && socket && errno == ENOTSOCK) {
      socket = false;
      continue;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Without this, a descriptor that takes nothing would keep the loop spinning.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace base
