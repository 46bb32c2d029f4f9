/*
 * Reads and writes whole files and words the failures for display. The messages share path_text(),
 * and the reason comes from the saved errno value or from the error_code.
 */
#include "screenshot/file_errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "base/read_file.h"
#include "base/utf8.h"

namespace screenshot {

namespace {
// A Linux file name can hold bytes that are not UTF-8; they are replaced so that the message stays
// valid text.
std::string path_text(const std::filesystem::path& path) { return base::replace_invalid_utf8(path.string()); }
}  // namespace

std::optional<std::string> read_file_or_error(const std::filesystem::path& path, std::string* error) {
  int code = 0;
  auto bytes = base::read_whole_file(path, code);
  if (!bytes && error) *error = fmt::format("无法读取文件 {}：{}", path_text(path), std::strerror(code));
  return bytes;
}

bool write_file_or_error(const std::filesystem::path& path, std::string_view bytes, bool must_be_new,
                         std::string* error) {
  // O_EXCL makes the existence check and the creation one step, so no other process can slip a
  // file in between.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (must_be_new ? O_EXCL : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0666);
  auto fail = [&](int code) {
    if (error) *error = fmt::format("无法写入文件 {}：{}", path_text(path), std::strerror(code));
    return false;
  };
  if (fd < 0) return fail(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close() and unlink() may overwrite errno.
      const int code = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return fail(code);
    }
    // write() may take fewer bytes than asked; the next round continues after them.
    done += std::size_t(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(path.c_str());
    return fail(code);
  }
  return true;
}

std::string describe_fs_error(const std::string& what, const std::filesystem::path& path, const std::error_code& ec) {
  return fmt::format("{} {}：{}", what, path_text(path), ec.message());
}

}  // namespace screenshot
