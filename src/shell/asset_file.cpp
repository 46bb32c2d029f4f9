/*
 * Opens a file for serving, or gives a status that tells why not. open_asset judges the path as
 * text, opens it as a location, applies the scope and type checks again to what the kernel opened,
 * then reopens that same file for reading. The order matters: the file system is not touched
 * before the text passes, and nothing is opened for reading before the located file passes.
 * Refusals come from with_status and carry no descriptor.
 */
#include "shell/asset_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <utility>

namespace shell {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kServedTypes{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
}};

std::string fd_link(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The path of an open file as the kernel resolved it; empty when unknown.
std::string opened_path(int fd) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(fd_link(fd).c_str(), buf, sizeof buf);
  // readlink adds no terminator and cuts silently, so a result that fills the buffer may be
  // truncated and counts as unknown.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<size_t>(n));
}

AssetFile with_status(int status) {
  AssetFile f;
  f.status = status;
  return f;
}

}  // namespace

std::string_view asset_content_type(std::string_view path) {
  // Only the last path component counts: "/a.png/b" has no extension.
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [key, type] : kServedTypes)
    if (key == ext) return type;
  return {};
}

AssetFile open_asset(const AssetScope::Rules& rules, const std::string& path) {
  // A NUL would end the name early at open, so the file opened would differ from the path checked.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return with_status(400);
  const std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
  if (!rules.allows(normal) || asset_content_type(normal.native()).empty()) return with_status(403);

  // A location only: a device node or FIFO is not opened by this.
  base::UniqueFd location(::open(normal.c_str(), O_PATH | O_CLOEXEC));
  if (!location) return with_status(errno == ENOENT || errno == ENOTDIR ? 404 : 403);
  std::string kernel_path = opened_path(location.get());
  if (kernel_path.empty() || !rules.allows(std::filesystem::path(kernel_path))) return with_status(403);
  struct stat st {};
  if (::fstat(location.get(), &st) != 0) return with_status(403);
  if (!S_ISREG(st.st_mode)) return with_status(404);
  // A link named a.png may lead to a file of another type, so the type is judged again by the
  // resolved name.
  if (asset_content_type(kernel_path).empty()) return with_status(403);

  // The very file judged above, opened for reading through its descriptor.
  base::UniqueFd file(::open(fd_link(location.get()).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return with_status(403);

  AssetFile f;
  f.status = 200;
  f.fd = std::move(file);
  f.size = static_cast<std::uint64_t>(st.st_size);
  f.path = std::move(kernel_path);
  // Read from f.path because kernel_path has been moved from by now. The view points at constant
  // text, not into f.path, so it stays valid when f is moved.
  f.content_type = asset_content_type(f.path);
  return f;
}

}  // namespace shell
