#pragma once
// Writing all of a buffer to a descriptor: retried on EINTR and after short
// writes. A socket is written with MSG_NOSIGNAL, so a peer that went away is
// an error rather than SIGPIPE. Any thread.
#include <string_view>

namespace base {

// False when a write fails (errno tells why; EIO when the descriptor took
// nothing).
bool write_all(int fd, std::string_view data);

}  // namespace base
