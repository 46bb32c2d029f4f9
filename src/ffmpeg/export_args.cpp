/*
 * Works out the ffmpeg argument lists for one export; nothing is run here. clip_range first
 * settles which part of the source is wanted, and the input options and the plan's clip length
 * come from it. A gif takes two passes over the source, joined by a palette file. Other formats
 * take one pass, which copies the video stream unless a smaller width or a lower frame rate forces
 * encoding.
 */
#include "ffmpeg/export_args.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "ffmpeg/media_path.h"

namespace ffmpeg {

namespace {

// 2 below 3, else rounded down to an even number.
std::uint32_t even_width(std::uint32_t width) { return width < 3 ? 2 : width & ~std::uint32_t{1}; }

// Only shrinking counts: 1920 asked of a 1280 wide source is ignored, as is 0.
bool scales(const library::ExportRequest& request, const MediaInfo& source) {
  return request.width && *request.width != 0 && *request.width < source.width;
}

// Only a clear drop counts, so 30 asked of a 30.3 fps source changes nothing and the stream need
// not be encoded for it.
bool changes_fps(const library::ExportRequest& request, const MediaInfo& source) {
  return request.fps && *request.fps != 0 && source.fps - 0.5 > static_cast<double>(*request.fps);
}

// "-ss", "-t" and "-i" of the source.
void add_input(std::vector<std::string>& args, const library::ExportRequest& request, const ClipRange& range) {
  if (range.trim) {
    // Placed before -i, both options act on the input: ffmpeg seeks in the source and reads only
    // the clip's length.
    args.insert(args.end(), {"-ss", seconds_text(range.start)});
    args.insert(args.end(), {"-t", seconds_text(range.clip)});
  }
  args.insert(args.end(), {"-i", file_argument(request.source)});
}

std::vector<std::vector<std::string>> gif_passes(const library::ExportRequest& request, const MediaInfo& source,
                                                 const ClipRange& range, const std::string& output,
                                                 const std::string& palette) {
  const GifSettings gif = gif_settings(request, source);
  // Both passes share this chain, so the palette is built from the same frames, at the same size,
  // that it later colours.
  const std::string frames = fmt::format("[0:v]fps={},scale={}:-2:flags=lanczos", gif.fps, gif.width);

  std::vector<std::string> first;
  add_input(first, request, range);
  first.insert(first.end(), {"-filter_complex", fmt::format("{},palettegen=max_colors={}:stats_mode=diff", frames,
                                                            gif.colors),
                             // One image at exactly that name (no "%d" pattern).
                             "-f", "image2", "-update", "1", "-c:v", "png", file_argument(palette)});

  std::vector<std::string> second;
  add_input(second, request, range);
  second.insert(second.end(),
                {"-i", file_argument(palette), "-filter_complex",
                 fmt::format("{}[x];[x][1:v]paletteuse=dither={}:diff_mode=rectangle", frames, gif.dither), "-an",
                 "-loop", "0", "-f", "gif", file_argument(output)});
  return {std::move(first), std::move(second)};
}

std::vector<std::string> video_pass(const library::ExportRequest& request, const MediaInfo& source,
                                    const ClipRange& range, const std::string& output) {
  const bool hevc = source.video_codec == "hevc";
  const bool scale = scales(request, source);
  const bool fps_change = changes_fps(request, source);

  std::vector<std::string> args;
  add_input(args, request, range);
  // Explicit maps turn off ffmpeg's own choice of streams, so leaving out the audio map is what
  // mutes the export. The ? keeps a missing audio stream from being an error.
  args.insert(args.end(), {"-map", "0:v:0"});
  if (!request.mute && !source.audio.empty()) args.insert(args.end(), {"-map", "0:a:0?", "-c:a", "copy"});
  if (scale || fps_change) {
    std::vector<std::string> filters;
    if (fps_change) filters.push_back(fmt::format("fps={}", *request.fps));
    const std::uint32_t width = scale ? even_width(*request.width) : source.width;
    if (scale) filters.push_back(fmt::format("scale={}:-2:flags=lanczos", width));
    filters.push_back("format=yuv420p");
    args.insert(args.end(), {"-vf", fmt::format("{}", fmt::join(filters, ","))});
    const auto encoder = encoder_args(hevc);
    args.insert(args.end(), encoder.begin(), encoder.end());

    // Estimates the height that scale's -2 will give, closely enough for the bitrate: 1280 from
    // 1920x1080 gives 720. The max avoids dividing by zero.
    const double height = static_cast<double>(width) * source.height / std::max<std::uint32_t>(source.width, 1);
    const auto h = static_cast<std::uint32_t>(std::clamp(height, 0.0, 4294967295.0));
    const double rate = fps_change ? static_cast<double>(*request.fps) : source.fps;
    const std::uint64_t bitrate = target_bitrate(width, h, request.quality, hevc, rate);
    args.insert(args.end(), {"-b:v", std::to_string(bitrate), "-maxrate", std::to_string(2 * bitrate), "-bufsize",
                             std::to_string(2 * bitrate)});
  } else {
    args.insert(args.end(), {"-c:v", "copy"});
  }
  // Set for copied and encoded HEVC alike; Apple players expect this tag.
  if (hevc) args.insert(args.end(), {"-tag:v", "hvc1"});
  if (request.format == "mp4") args.insert(args.end(), {"-movflags", "+faststart"});
  args.push_back(file_argument(output));
  return args;
}

}  // namespace

std::string seconds_text(double seconds) { return fmt::format("{:.3f}", seconds); }

shell::Result<ClipRange> clip_range(const library::ExportRequest& request, const MediaInfo& source) {
  ClipRange r;
  r.duration = source.duration;
  if (request.duration) r.duration = std::max(r.duration, *request.duration);
  r.start = std::max(request.start, 0.0);
  // An end of 0 or less means up to the end, and one past the end is cut: with a 10 s source,
  // start 2 and end 12 give a clip of 8 s.
  r.end = request.end <= 0 ? r.duration : std::min(r.duration, request.end);
  r.clip = r.end - r.start;
  r.trim = r.start > 0.01 || r.end < r.duration - 0.01;
  // Written as a negation so that NaN fails too, along with a start past the end.
  if (!(r.clip >= 0.05)) return shell::fail("片段太短");
  return r;
}

std::uint64_t target_bitrate(std::uint32_t width, std::uint32_t height, const std::string& quality, bool hevc,
                             double fps) {
  const double factor = quality == "low" ? 0.04 : quality == "medium" ? 0.065 : 0.1;
  // 1280x720 at 30 fps with the 0.1 factor gives 2764800, or 1797120 for HEVC; the 0.04 of low
  // gives 1105920, which the clamp raises to 1500000.
  double bits = std::max(fps, 1.0) * (static_cast<double>(width) * height) * factor;
  if (hevc) bits *= 0.65;
  return static_cast<std::uint64_t>(std::clamp(bits, 1'500'000.0, 120'000'000.0));
}

std::vector<std::string> encoder_args(bool hevc) {
  if (hevc) return {"-c:v", "libx265", "-preset", "veryfast", "-x265-params", "log-level=error"};
  return {"-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high"};
}

GifSettings gif_settings(const library::ExportRequest& request, const MediaInfo& source) {
  GifSettings gif;
  gif.fps = std::clamp<std::uint32_t>(request.fps.value_or(15), 1, 50);
  if (scales(request, source)) {
    gif.width = even_width(*request.width);
  } else {
    // The 1280 cap holds only when no smaller width is asked: a 3840 wide source gives 1280, yet
    // asking 1920 of it gives 1920.
    gif.width = even_width(std::clamp<std::uint32_t>(source.width, 2, 1280));
  }
  if (request.quality == "low") {
    gif.colors = 96;
    gif.dither = "bayer:bayer_scale=4";
  } else if (request.quality == "medium") {
    gif.colors = 192;
    gif.dither = "bayer:bayer_scale=3";
  } else {
    gif.colors = 256;
    gif.dither = "sierra2_4a";
  }
  return gif;
}

shell::Result<ExportPlan> export_args(const library::ExportRequest& request, const MediaInfo& source,
                                      const std::string& output, const std::string& palette) {
  const auto range = clip_range(request, source);
  if (!range) return shell::Failure{range.error()};
  ExportPlan plan;
  plan.clip = range.value().clip;
  if (request.format == "gif") {
    plan.passes = gif_passes(request, source, range.value(), output, palette);
    plan.first_pass_share = gif_palette_pass_share;
    // source.duration is the probed length, which can be shorter than the range's own when the
    // request gave a longer one.
    plan.first_pass_input = InputProgress{request.source, source.duration, range.value().start, range.value().end};
  } else {
    plan.passes = {video_pass(request, source, range.value(), output)};
  }
  return plan;
}

}  // namespace ffmpeg
