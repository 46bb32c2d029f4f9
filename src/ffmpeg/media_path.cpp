/*
 * Prefixes paths for the tools and checks an input file in the order form, existence, kind, so
 * that the first failing test names the problem.
 */
#include "ffmpeg/media_path.h"

#include <sys/stat.h>

namespace ffmpeg {

std::string file_argument(const std::string& path) { return "file:" + path; }

std::optional<PathProblem> check_input_file(const std::string& path) {
  if (path.empty() || path.front() != '/') return PathProblem::not_absolute;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return PathProblem::missing;
  if (!S_ISREG(st.st_mode)) return PathProblem::not_regular;
  return std::nullopt;
}

}  // namespace ffmpeg
