#pragma once
// What a recording captures and how it is encoded, worked out from the
// configuration and the geometry of the display or window: the source
// rectangle in screen pixels, the movie's pixel size, the frame rate, the
// codec and the bit rate.
//
// Thread-safety: pure functions; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "record/record_config.h"

namespace record {

enum class VideoCodec { h264, hevc };

const char* codec_name(VideoCodec codec);  // "h264" or "hevc"

// A rectangle of pixels on the X screen (root window coordinates).
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// One display as the recorder sees it: its pixels on the X screen and how
// many pixels make one logical point.
struct DisplayGeometry {
  PixelRect pixels;
  double scale = 1.0;
};

struct CapturePlan {
  PixelRect source;  // display mode: what to grab; window mode: the window's size at set-up
  int width = 0;     // movie size in pixels, even
  int height = 0;
  int fps = 60;
  VideoCodec codec = VideoCodec::h264;
  std::int64_t bitrate = 0;
};

int clamp_fps(const RecordConfig& cfg);            // 1 … 120, 60 when absent
double clamp_output_scale(const RecordConfig& cfg);  // 0.25 … 1, 1 when absent

// Round down, then down to even; below 3 becomes 2.
int even_pixels(double size);

// bits per pixel of the quality × width × height × fps (× 0.65 for HEVC),
// clamped to 3,000,000 … 160,000,000 bits per second, truncated.
std::int64_t video_bitrate(const std::optional<std::string>& quality, int width, int height, int fps,
                           VideoCodec codec);

// The codec asked for, and the movie's size and codec once the output scale
// is applied: H.264 above 4096 pixels in either direction becomes HEVC.
struct EncodedSize {
  int width = 0;
  int height = 0;
  VideoCodec codec = VideoCodec::h264;
};
EncodedSize encoded_size(const RecordConfig& cfg, double pixel_width, double pixel_height);

enum class PlanError { none, rect_too_small };

// Display mode: the whole display, or `cfg.rect` clipped to it (refused when
// the clipped region is narrower or lower than 4 points).
std::optional<CapturePlan> plan_display_capture(const RecordConfig& cfg, const DisplayGeometry& display,
                                                PlanError* error);

// Window mode: a window of `width` × `height` pixels.
CapturePlan plan_window_capture(const RecordConfig& cfg, int width, int height);

}  // namespace record
