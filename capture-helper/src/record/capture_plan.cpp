/*
 * Works out the numbers of a recording from its settings and the source's geometry. Both planners
 * reduce their input to a source rectangle and an unrounded pixel size, then pass these to
 * finish_plan, which settles size and codec first because the bit rate depends on them and on the
 * frame rate. Absent or out-of-range settings fall back to a default or a limit; the one refusal
 * is a display region that is too small. No state is kept between calls.
 */
#include "record/capture_plan.h"

#include <algorithm>
#include <cmath>

namespace record {

const char* codec_name(VideoCodec codec) { return codec == VideoCodec::hevc ? "hevc" : "h264"; }

int clamp_fps(const RecordConfig& cfg) {
  // Tests presence, not value: a configured 0 is clamped to 1 and does not become 60.
  if (!cfg.fps) return 60;
  return static_cast<int>(std::clamp<std::int64_t>(*cfg.fps, 1, 120));
}

double clamp_output_scale(const RecordConfig& cfg) {
  // NaN would fail both comparisons below and be returned as it is, so it counts as absent.
  if (!cfg.output_scale || std::isnan(*cfg.output_scale)) return 1.0;
  const double s = *cfg.output_scale;
  if (s <= 0.25) return 0.25;
  if (s > 1.0) return 1.0;
  return s;
}

int even_pixels(double size) {
  // Written as a negation so that NaN, like a negative size, yields 2.
  if (!(size >= 0)) return 2;
  // The cap keeps the cast to int in range. A size of 1081.7 becomes 1081, then 1080.
  const double floored = std::floor(std::min(size, 1e9));
  int n = static_cast<int>(floored);
  n -= n % 2;
  return n < 3 ? 2 : n;
}

std::int64_t video_bitrate(const std::optional<std::string>& quality, int width, int height, int fps,
                           VideoCodec codec) {
  double bpp = 0.08;
  if (quality && *quality == "standard") bpp = 0.045;
  if (quality && *quality == "ultra") bpp = 0.14;
  // Starting from a double keeps the product from overflowing int. At 1920 × 1080, 60 fps and 0.08
  // it is about 9.95 million, or 6.47 million for HEVC.
  double rate = bpp * width * height * fps;
  if (codec == VideoCodec::hevc) rate *= 0.65;
  if (rate <= 3'000'000) rate = 3'000'000;
  if (rate > 160'000'000) rate = 160'000'000;
  return static_cast<std::int64_t>(rate);
}

EncodedSize encoded_size(const RecordConfig& cfg, double pixel_width, double pixel_height) {
  EncodedSize out;
  out.codec = cfg.codec && *cfg.codec == "hevc" ? VideoCodec::hevc : VideoCodec::h264;
  const double scale = clamp_output_scale(cfg);
  const double w = pixel_width * scale;
  const double h = pixel_height * scale;
  // Judged after scaling: a 5120-pixel width at scale 0.5 is 2560 and can stay H.264.
  if (out.codec == VideoCodec::h264 && (w > 4096 || h > 4096)) out.codec = VideoCodec::hevc;
  out.width = even_pixels(w);
  out.height = even_pixels(h);
  return out;
}

namespace {

CapturePlan finish_plan(const RecordConfig& cfg, PixelRect source, double pixel_width, double pixel_height) {
  CapturePlan plan;
  plan.source = source;
  const EncodedSize size = encoded_size(cfg, pixel_width, pixel_height);
  plan.width = size.width;
  plan.height = size.height;
  plan.codec = size.codec;
  plan.fps = clamp_fps(cfg);
  plan.bitrate = video_bitrate(cfg.quality, plan.width, plan.height, plan.fps, plan.codec);
  // At full size the movie takes the source's whole pixels from its top-left
  // corner; the rounding remainder (at most one pixel) is cut, not resampled.
  if (clamp_output_scale(cfg) == 1.0) {
    plan.source.width = std::max(std::min(plan.source.width, plan.width), 1);
    plan.source.height = std::max(std::min(plan.source.height, plan.height), 1);
  }
  return plan;
}

}  // namespace

std::optional<CapturePlan> plan_display_capture(const RecordConfig& cfg, const DisplayGeometry& display,
                                                PlanError* error) {
  if (error) *error = PlanError::none;
  const double scale = display.scale > 0 ? display.scale : 1.0;
  const PixelRect& d = display.pixels;
  if (!cfg.rect) return finish_plan(cfg, d, d.width, d.height);

  // Clip in points against the display's own size in points.
  const double dw = d.width / scale;
  const double dh = d.height / scale;
  const CaptureRect& r = *cfg.rect;
  // An x of -10 with width 100 leaves 0 to 90, so the part off the display shortens the region.
  const double left = std::max(r.x, 0.0);
  const double top = std::max(r.y, 0.0);
  const double right = std::min(r.x + r.width, dw);
  const double bottom = std::min(r.y + r.height, dh);
  const double iw = right > left ? right - left : 0.0;
  const double ih = bottom > top ? bottom - top : 0.0;
  if (!(iw >= 4) || !(ih >= 4)) {
    if (error) *error = PlanError::rect_too_small;
    return std::nullopt;
  }
  // The grabbed pixels: the clipped region rounded to whole pixels, inside
  // the display.
  PixelRect src;
  // Position comes before size: with x at most d.width - 1, the upper limit for the width below
  // stays at least 1.
  src.x = std::clamp(static_cast<int>(std::lround(left * scale)), 0, d.width - 1);
  src.y = std::clamp(static_cast<int>(std::lround(top * scale)), 0, d.height - 1);
  src.width = std::clamp(static_cast<int>(std::lround(iw * scale)), 1, d.width - src.x);
  src.height = std::clamp(static_cast<int>(std::lround(ih * scale)), 1, d.height - src.y);
  src.x += d.x;
  src.y += d.y;
  // The size goes on unrounded: 151.5 gives a 150-pixel movie, where rounding first would give
  // 152.
  return finish_plan(cfg, src, iw * scale, ih * scale);
}

CapturePlan plan_window_capture(const RecordConfig& cfg, int width, int height) {
  return finish_plan(cfg, PixelRect{0, 0, width, height}, width, height);
}

}  // namespace record
