/*
 * Finds the descriptor under which a child process holds a given file and reads its offset from
 * /proc. The constructor fixes the path to look for, and read() searches for the descriptor once,
 * then reuses its number as long as it still leads to that path.
 */
#include "ffmpeg/input_position.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include "ffmpeg/probe_numbers.h"

namespace ffmpeg {

namespace {

std::string proc_path(pid_t pid, std::string_view leaf) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(leaf);
}

std::string link_target(const std::string& link) {
  char buf[4096];
  // readlink adds no terminating zero, so the length comes from n. A failure gives an empty text.
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

InputPosition::InputPosition(pid_t pid, const std::string& path) : pid_(pid) {
  std::error_code ec;
  // The links in /proc show resolved paths, so the target must be resolved as well for the texts
  // to match.
  const auto canonical = std::filesystem::canonical(path, ec);
  target_ = ec ? path : canonical.string();
}

std::optional<int> InputPosition::find_descriptor() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(proc_path(pid_, "fd"), ec), end; !ec && it != end; it.increment(ec)) {
    if (link_target(it->path().string()) != target_) continue;
    if (const auto n = parse_unsigned_decimal(it->path().filename().string())) return static_cast<int>(*n);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> InputPosition::read() {
  if (!fd_) fd_ = find_descriptor();
  if (!fd_) return std::nullopt;
  const std::string fd_text = std::to_string(*fd_);
  // Checked at each read because the child may close the file and get the same number for another
  // one; the next read then searches afresh.
  if (link_target(proc_path(pid_, "fd/" + fd_text)) != target_) {
    fd_.reset();  // closed, or the number now names something else
    return std::nullopt;
  }
  std::ifstream info(proc_path(pid_, "fdinfo/" + fd_text));
  std::string key;
  std::string value;
  // Each line is taken as a key and a value: "pos: 1234" gives "pos:" and "1234".
  while (info >> key >> value) {
    if (key == "pos:") return parse_unsigned_decimal(value);
  }
  return std::nullopt;
}

}  // namespace ffmpeg
