#include "recorder/control_word.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace recorder {

namespace {

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool send_control(const base::UniqueFd& stdin_pipe, std::string_view word, std::string* error) {
  if (!stdin_pipe) return fail(error, "录制已结束");
  std::string text(word);
  text += '\n';
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t chunk = std::min<std::size_t>(rest.size(), INT_MAX);
    const ssize_t n = ::write(stdin_pipe.get(), rest.data(), chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(error, std::strerror(errno));
    }
    if (n == 0) return fail(error, "写入控制命令失败");
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace recorder
