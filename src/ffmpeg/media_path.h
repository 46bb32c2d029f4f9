#pragma once
// Paths on their way to ffmpeg and ffprobe. A path is always handed to the
// tools as "file:" + path, so that a name such as "concat:a|b", "http://…",
// "pipe:1" or "-i" can only ever name a file. Paths that come from pages are
// checked first: absolute, and a regular file where one is read. Pure apart
// from reading file metadata; any thread.
#include <optional>
#include <string>

namespace ffmpeg {

// "file:" + path: the tools' file protocol, which opens the rest unchanged.
std::string file_argument(const std::string& path);

enum class PathProblem {
  not_absolute,  // does not begin with "/"
  missing,       // its metadata cannot be read
  not_regular,   // a folder, a device, a pipe, …
};

// Nothing when `path` is absolute and names a regular file (links
// followed); otherwise what is wrong with it.
std::optional<PathProblem> check_input_file(const std::string& path);

}  // namespace ffmpeg
