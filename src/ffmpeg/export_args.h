#pragma once
// From one export request and the probe of its source to the clip range and
// the ffmpeg arguments that follow the runner's prefix. Pure; any thread.
//
// A video export (MP4, MOV) is one run: a stream copy of the first video
// stream (and the first audio stream unless muted) when neither its size nor
// its frame rate changes, else a re-encode with libx264 / libx265 at a bit
// rate computed from size, rate and quality. A GIF is two runs: the palette
// of the clip into a PNG, then the clip dithered against it, so that no frame
// has to be held until the palette exists; the GIF is byte for byte the one
// a single split/palettegen/paletteuse graph makes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ffmpeg/media_info.h"
#include "ffmpeg/run_ffmpeg.h"
#include "library/export_request.h"
#include "shell/result.h"

namespace ffmpeg {

// The clip of one export, in seconds.
struct ClipRange {
  double duration = 0;  // the probed length, or the request's when that is longer
  double start = 0;     // at least 0
  double end = 0;       // the duration when the request's end is 0 or less, else at most the duration
  double clip = 0;      // end − start; what progress is measured against
  bool trim = false;    // start > 0.01 or end < duration − 0.01
};

// The clip range; "片段太短" when it is shorter than 0.05 s.
shell::Result<ClipRange> clip_range(const library::ExportRequest& request, const MediaInfo& source);

// Bits per second: max(fps, 1) × width × height × (0.04 "low", 0.065
// "medium", else 0.1), × 0.65 for HEVC, clamped to 1.5 M…120 M.
std::uint64_t target_bitrate(std::uint32_t width, std::uint32_t height, const std::string& quality, bool hevc,
                             double fps);

// "-c:v libx265 -preset veryfast -x265-params log-level=error" for HEVC (so
// x265's info lines never become an error text), else "-c:v libx264 -preset
// veryfast -profile:v high".
std::vector<std::string> encoder_args(bool hevc);

// What a GIF is made with.
struct GifSettings {
  std::uint32_t fps = 15;  // the request's, else 15; 0 → 1, above 50 → 50
  std::uint32_t width = 0; // the requested width when it scales down, else the source's within 2…1280; even
  std::uint32_t colors = 256;
  std::string dither;      // "bayer:bayer_scale=4" low, "bayer:bayer_scale=3" medium, else "sierra2_4a"
};
GifSettings gif_settings(const library::ExportRequest& request, const MediaInfo& source);

// The runs of one export, in order; each list follows ffmpeg_prefix().
struct ExportPlan {
  double clip = 0;
  std::vector<std::vector<std::string>> passes;
  // Share of the whole work done when the first of two passes ends
  // (measured: the palette pass takes about 45 % of a GIF's time).
  double first_pass_share = 1;
  // The palette pass reports nothing until it ends: its progress is read
  // from how far it has read the source.
  std::optional<InputProgress> first_pass_input;
};

inline constexpr double gif_palette_pass_share = 0.45;

// The runs writing `output` (for a GIF through the PNG file `palette`; unused
// otherwise). Paths reach ffmpeg as "file:" arguments. Fails with "片段太短".
shell::Result<ExportPlan> export_args(const library::ExportRequest& request, const MediaInfo& source,
                                      const std::string& output, const std::string& palette);

// Seconds with exactly three decimals ("2.000").
std::string seconds_text(double seconds);

}  // namespace ffmpeg
