/*
 * Runs open, write, flush, close and rename in that order and stops at the first failure. Once the
 * temporary file is open, failures go through one lambda that removes it and builds the message; a
 * failed open reports directly.
 */
#include "base/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "base/unique_fd.h"
#include "base/utf8.h"
#include "base/write_all.h"

namespace base {

namespace {

std::string step_failed(std::string_view step, const std::filesystem::path& p, int code) {
  return fmt::format("{} {} 失败：{}", step, replace_invalid_utf8(p.string()),
                     std::error_code(code, std::system_category()).message());
}

}  // namespace

bool replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                             std::string_view contents, std::string* error) {
  const auto fail = [&](std::string_view step, const std::filesystem::path& p) {
    // Saved first, because unlink may overwrite errno.
    const int code = errno;
    ::unlink(temp.c_str());
    if (error) *error = step_failed(step, p, code);
    return false;
  };
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) {
    const int code = errno;
    if (error) *error = step_failed("创建", temp, code);
    return false;
  }
  if (!write_all(fd.get(), contents)) return fail("写入", temp);
  if (::fsync(fd.get()) != 0) return fail("写入", temp);
  // Closed by hand so that an error reported only at close still prevents the rename; release()
  // keeps the destructor from closing it again.
  if (::close(fd.release()) != 0) return fail("写入", temp);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("替换", target);
  return true;
}

}  // namespace base
