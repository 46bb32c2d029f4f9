/*
 * Runs ffprobe once, captures both outputs and turns its JSON into a MediaInfo. probe_media_task
 * puts a path check in front and hands on to run_ffprobe, which can also be called directly and
 * then does no such check.
 */
#include "ffmpeg/run_ffprobe.h"

#include <sys/stat.h>

#include "base/child_process.h"
#include "base/json_util.h"
#include "base/utf8.h"
#include "ffmpeg/find_tool.h"
#include "ffmpeg/media_path.h"

namespace ffmpeg {

namespace {

std::uint64_t file_size(const std::string& path) {
  // A file that cannot be examined counts as 0 bytes; the probe itself does not fail over it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool keep_later_duplicate(const std::vector<std::string>&, const std::string&) { return false; }

}  // namespace

shell::Result<MediaInfo> run_ffprobe(const std::string& path, bool count_packets) {
  base::SpawnOptions options;
  options.argv = {find_tool("ffprobe"), "-v", "error", "-print_format", "json", "-show_format", "-show_streams"};
  if (count_packets) options.argv.push_back("-count_packets");
  options.argv.push_back(file_argument(path));
  auto child = base::ChildProcess::spawn(options);
  if (!child) return shell::fail("无法运行 ffprobe");

  const base::ChildProcess::Output output = child->communicate();
  if (!output.status.success()) {
    // Repaired first, so that the message is valid text. The copy is named because the trimmed
    // view points into it.
    const std::string err = base::replace_invalid_utf8(output.err);
    return shell::fail("无法读取视频信息：" + std::string(base::trim_unicode_white_space(err)));
  }
  // Tags may carry broken UTF-8 (titles written by other programs); they must
  // not cost the whole probe.
  std::string parse_error;
  const auto document =
      base::parse_json_strict(base::replace_invalid_utf8(output.out), &parse_error, keep_later_duplicate);
  if (!document) return shell::fail(parse_error);
  return media_info_from_probe(*document, file_size(path));
}

shell::Result<MediaInfo> probe_media_task(const std::string& path) {
  if (const auto problem = check_input_file(path)) {
    // Each problem returns its own message, so the probe below is reached only when the check
    // found nothing.
    switch (*problem) {
      case PathProblem::not_absolute:
        return shell::fail("无法读取视频信息：路径必须是绝对路径：" + path);
      case PathProblem::missing:
        return shell::fail("无法读取视频信息：文件不存在：" + path);
      case PathProblem::not_regular:
        return shell::fail("无法读取视频信息：不是普通文件：" + path);
    }
  }
  // Packets are not counted here, which spares ffprobe from reading through the whole file.
  return run_ffprobe(path, false);
}

}  // namespace ffmpeg
