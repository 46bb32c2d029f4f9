#pragma once
// How far a running child has read one of its input files: the offset of the
// child's descriptor of that file, from /proc/<pid>/fdinfo. For ffmpeg runs
// whose output says nothing until they end (a GIF's palette), so that their
// progress can be estimated from the input instead. Used by one thread.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ffmpeg {

class InputPosition {
 public:
  // `path`: the input file as the child opened it (links are resolved).
  InputPosition(pid_t pid, const std::string& path);

  // The current offset, or nothing while the child has not opened the file
  // (or has closed it, or /proc cannot be read).
  std::optional<std::uint64_t> read();

 private:
  std::optional<int> find_descriptor();

  pid_t pid_;
  std::string target_;  // the file's canonical path
  std::optional<int> fd_;
};

}  // namespace ffmpeg
