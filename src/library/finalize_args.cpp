/*
 * Turns plain values into ffmpeg argument lists and a GIF request; nothing is run or looked up
 * here. Each argument is its own list element, with no shell quoting, and media paths pass through
 * ffmpeg::file_argument first.
 */
#include "library/finalize_args.h"

#include <fmt/format.h>

#include <algorithm>

#include "ffmpeg/media_path.h"

namespace library {

std::vector<std::string> remux_arguments(const std::string& raw_path, const std::vector<std::uint32_t>& audio_streams,
                                         const std::string& codec, const std::string& mp4_path) {
  std::vector<std::string> args{"-i", ffmpeg::file_argument(raw_path), "-map", "0:v:0"};
  if (audio_streams.size() == 1) {
    args.insert(args.end(), {"-map", fmt::format("0:{}", audio_streams[0]), "-c:a", "copy"});
  } else if (audio_streams.size() > 1) {
    // Streams 1 and 2 give "[0:1][0:2]amix=inputs=2:duration=longest:normalize=0[aout]". A
    // filter's output cannot be stream-copied, hence the encoder here.
    std::string inputs;
    for (const std::uint32_t index : audio_streams) inputs += fmt::format("[0:{}]", index);
    args.insert(args.end(),
                {"-filter_complex",
                 fmt::format("{}amix=inputs={}:duration=longest:normalize=0[aout]", inputs, audio_streams.size()),
                 "-map", "[aout]", "-c:a", "aac", "-b:a", "192k"});
  }
  args.insert(args.end(), {"-c:v", "copy"});
  if (codec == "hevc") args.insert(args.end(), {"-tag:v", "hvc1"});
  args.insert(args.end(), {"-movflags", "+faststart", ffmpeg::file_argument(mp4_path)});
  return args;
}

// A 4 s recording gives "0.400"; 25 s gives 2.5, capped to "1.000"; a negative length gives
// "0.000".
std::string thumbnail_seek_text(double duration) {
  double t = 0.1 * duration;
  if (!(t > 0)) t = 0;  // also a length that is not a number
  t = std::min(t, 1.0);
  return fmt::format("{:.3f}", t);
}

std::vector<std::string> thumbnail_arguments(const std::string& seek, const std::string& mp4_path,
                                             const std::string& thumb_path) {
  return {"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-ss", seek, "-i", ffmpeg::file_argument(mp4_path),
          "-frames:v", "1", "-vf", "scale=640:-2:flags=bicubic", "-q:v", "4", ffmpeg::file_argument(thumb_path)};
}

ExportRequest gif_request(const std::string& mp4_path, const std::string& gif_path, double duration,
                          std::uint32_t width, std::uint32_t gif_width, std::uint32_t gif_fps,
                          const std::string& gif_quality) {
  ExportRequest req;
  req.source = mp4_path;
  req.output = gif_path;
  req.format = "gif";
  req.quality = gif_quality;
  req.start = 0;
  req.end = duration;
  // The width is never raised to the setting: 1920 with a setting of 640 gives 640, 500 gives 500,
  // and an unknown width of 0 gives 2 as long as the setting is at least 2.
  req.width = std::min(gif_width, width < 3 ? 2u : width);
  req.fps = gif_fps;
  req.mute = true;
  req.duration = duration;
  return req;
}

}  // namespace library
