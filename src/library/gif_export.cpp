#include "library/gif_export.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "ffmpeg/media_path.h"
#include "ffmpeg/run_ffmpeg.h"
#include "ffmpeg/run_ffprobe.h"

namespace library {

namespace {

struct GifPlan {
  double clip = 0;
  std::vector<std::string> args;
};

// The export rules for a GIF: the clip range, then the palette graph.
shell::Result<GifPlan> gif_plan(const ExportRequest& req, const ffmpeg::MediaInfo& info) {
  double duration = info.duration;
  if (req.duration) duration = std::max(duration, *req.duration);
  const double start = std::max(req.start, 0.0);
  const double end = req.end <= 0 ? duration : std::min(duration, req.end);
  const double clip = end - start;
  if (!(clip >= 0.05)) return shell::fail("片段太短");
  const bool trim = start > 0.01 || end < duration - 0.01;

  GifPlan plan;
  plan.clip = clip;
  if (trim) plan.args.insert(plan.args.end(), {"-ss", fmt::format("{:.3f}", start), "-t", fmt::format("{:.3f}", clip)});
  plan.args.insert(plan.args.end(), {"-i", ffmpeg::file_argument(req.source)});

  std::uint32_t rate = req.fps.value_or(15);
  rate = std::clamp<std::uint32_t>(rate, 1, 50);
  std::uint32_t width = 0;
  if (req.width && *req.width != 0 && *req.width < info.width) {
    width = *req.width < 3 ? 2 : *req.width / 2 * 2;
  } else {
    width = std::clamp<std::uint32_t>(info.width, 2, 1280) / 2 * 2;
  }
  unsigned colours = 256;
  std::string dither = "sierra2_4a";
  if (req.quality == "low") {
    colours = 96;
    dither = "bayer:bayer_scale=4";
  } else if (req.quality == "medium") {
    colours = 192;
    dither = "bayer:bayer_scale=3";
  }
  plan.args.insert(plan.args.end(),
                   {"-filter_complex",
                    fmt::format("[0:v]fps={},scale={}:-2:flags=lanczos,split[a][b];[a]palettegen=max_colors={}:"
                                "stats_mode=diff[p];[b][p]paletteuse=dither={}:diff_mode=rectangle",
                                rate, width, colours, dither),
                    "-an", "-loop", "0", "-f", "gif", ffmpeg::file_argument(req.output)});
  return plan;
}

}  // namespace

shell::Outcome make_gif(const ExportRequest& req) {
  struct stat st {};
  if (::stat(req.source.c_str(), &st) != 0) return shell::fail(fmt::format("源文件不存在：{}", req.source));
  const auto probed = ffmpeg::run_ffprobe(req.source, false);
  if (!probed) return shell::fail(probed.error());
  const auto plan = gif_plan(req, probed.value());
  if (!plan) return shell::fail(plan.error());
  const std::filesystem::path output(req.output);
  if (output.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(output.parent_path(), ec);
    if (ec) return shell::fail(ec.message());
  }
  const std::atomic<bool> never_cancelled{false};
  return ffmpeg::run_ffmpeg(plan.value().args, plan.value().clip, never_cancelled, [](double, std::optional<double>) {});
}

}  // namespace library
