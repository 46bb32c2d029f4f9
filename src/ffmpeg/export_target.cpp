/*
 * Checks the two paths of an export, tells whether they are one file, and looks after the
 * temporary file that is written first. A PartFile is used in the order reserve, write, commit:
 * reserve fills the owner with both paths, and commit moves the file over the output. Its
 * destructor removes the file if commit has not moved it.
 */
#include "ffmpeg/export_target.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/file_names.h"
#include "ffmpeg/media_path.h"
#include "ffmpeg/scratch_files.h"

namespace ffmpeg {

std::optional<std::string> check_export_paths(const std::string& source, const std::string& output) {
  if (const auto problem = check_input_file(source)) {
    switch (*problem) {
      case PathProblem::not_absolute:
        return "源文件路径必须是绝对路径：" + source;
      case PathProblem::missing:
        return "源文件不存在：" + source;
      case PathProblem::not_regular:
        return "源文件不是普通文件：" + source;
    }
  }
  if (output.empty() || output.front() != '/') return "导出路径必须是绝对路径：" + output;
  struct stat st {};
  // An output that does not exist yet fails stat and passes this check.
  if (::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "导出路径不是普通文件：" + output;
  // Catches "/a/new/", whose last part is empty, even when that folder does not exist and stat
  // above could not tell.
  if (std::filesystem::path(output).filename().empty()) return "导出路径不是普通文件：" + output;
  return std::nullopt;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

shell::Result<std::string> PartFile::reserve(PartFile& owner, const std::string& output) {
  const std::filesystem::path target(output);
  std::string extension = target.extension().string();
  // extension() includes the dot: ".mp4" becomes "mp4".
  if (!extension.empty()) extension.erase(0, 1);
  std::string error;
  const auto path = base::reserve_output_path(target.parent_path(), target.stem().string() + ".part", extension, &error);
  if (!path) return shell::fail(error);
  owner.path_ = path->string();
  owner.output_ = output;
  keep_scratch_file(owner.path_);
  return owner.path_;
}

PartFile::~PartFile() {
  if (!path_.empty()) remove_scratch_file(path_);
}

shell::Outcome PartFile::commit() {
  if (shell::Outcome moved = commit_scratch_file(path_, output_); !moved) return moved;
  // An empty path tells the destructor that there is nothing left to remove; after a failed move
  // the path stays set.
  path_.clear();
  return shell::Outcome::success();
}

}  // namespace ffmpeg
