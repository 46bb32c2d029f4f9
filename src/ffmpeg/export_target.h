#pragma once
// The files of one export: the checks of the source and output paths that a
// page sent, and the temporary file ffmpeg writes into until the export has
// succeeded. Reads file metadata and creates or removes only the temporary
// file; any thread.
#include <optional>
#include <string>

#include "shell/result.h"

namespace ffmpeg {

// The first problem with the paths of an export, as the text the page
// shows; nothing when both are usable: the source an absolute path of a
// regular file ("源文件不存在：{}" when it is missing), the output an
// absolute path that is not a folder or another non-regular file.
std::optional<std::string> check_export_paths(const std::string& source, const std::string& output);

// True when both paths name one file (same device and inode, however the
// paths are spelled: "/a/./x.mp4", "/a/b/../x.mp4", a symbolic or a hard
// link). False when either cannot be read.
bool same_file(const std::string& a, const std::string& b);

// "<stem>.part.<ext>" beside `output` (or "<stem>.part 2.<ext>", … when taken),
// created empty so that nothing else is overwritten; removed when this goes
// unless commit() moved it over the output, or at exit when the program ends
// first.
class PartFile {
 public:
  static shell::Result<std::string> reserve(PartFile& owner, const std::string& output);
  PartFile() = default;
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Renames the file over the output. The system's text on failure (then the
  // file is still removed when this goes).
  shell::Outcome commit();

 private:
  std::string path_;
  std::string output_;
};

}  // namespace ffmpeg
