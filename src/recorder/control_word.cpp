/*
 * Sends one control word as a line down the child's input pipe and reports a failed write as text.
 */
#include "recorder/control_word.h"

#include "base/write_all.h"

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
  // errno is read directly after the failed write, before another library call could overwrite it.
  if (!base::write_all(stdin_pipe.get(), text))
    return fail(error, errno == EIO ? std::string("写入控制命令失败") : std::string(std::strerror(errno)));
  return true;
}

}  // namespace recorder
