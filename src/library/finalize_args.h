#pragma once
// The ffmpeg command lines of finishing a raw recording, and the GIF request
// it makes. Pure functions; any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "library/export_request.h"

namespace library {

// The remux after the runner's fixed prefix: the raw movie's first video
// stream copied; one kept audio stream copied, two or more mixed into one
// (amix, the longest track's length, no level normalisation) and encoded as
// AAC at 192 kbit/s; none, no audio. HEVC is tagged hvc1; the index is put
// in front of the data. `audio_streams` are stream indices of the raw movie.
std::vector<std::string> remux_arguments(const std::string& raw_path, const std::vector<std::uint32_t>& audio_streams,
                                         const std::string& codec, const std::string& mp4_path);

// 0.1 × the duration, within 0…1, with exactly three decimals ("0.400").
std::string thumbnail_seek_text(double duration);

// The whole thumbnail command after the program: one frame at the seek time,
// 640 pixels wide with an even height, JPEG quality level 4.
std::vector<std::string> thumbnail_arguments(const std::string& seek, const std::string& mp4_path,
                                             const std::string& thumb_path);

// The GIF export of a finished MP4: the whole recording, muted, at the
// settings' rate and quality, no wider than the recording (a width below 3
// counting as 2) nor than the `gifWidth` setting.
ExportRequest gif_request(const std::string& mp4_path, const std::string& gif_path, double duration,
                          std::uint32_t width, std::uint32_t gif_width, std::uint32_t gif_fps,
                          const std::string& gif_quality);

}  // namespace library
