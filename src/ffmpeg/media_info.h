#pragma once
// The probe result of one media file, as ffprobe describes it, and its JSON
// form for the pages. Plain data, made anew by every probe and owned by the
// caller; the functions are pure and may run on any thread.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ffmpeg {

// Fields in the order of the JSON keys (in the comments).
struct AudioStreamInfo {
  std::uint32_t index = 0;     // index: the stream's index in the file
  std::uint32_t channels = 2;  // channels
  double duration = 0;         // duration: seconds
  std::uint64_t frames = 0;    // frames: packets counted (or the header's frame count)

  bool operator==(const AudioStreamInfo&) const = default;
};

struct MediaInfo {
  double duration = 0;                 // duration: the container's, seconds
  std::uint32_t width = 0;             // width: of the first video stream with a width
  std::uint32_t height = 0;            // height
  double fps = 0;                      // fps
  std::string video_codec;             // videoCodec: "h264", "hevc", …
  std::vector<AudioStreamInfo> audio;  // audio: every audio stream, in file order
  std::uint64_t size = 0;              // size: bytes on disk

  bool operator==(const MediaInfo&) const = default;
};

// The record read from ffprobe's `-show_format -show_streams` JSON document,
// with `size` as given. Integers count only as JSON non-negative integers
// (narrowed to 32 bits), texts only as JSON strings; anything else leaves the
// field's default. The video stream is the first with a non-zero width; its
// fps is avg_frame_rate when 0 < avg < 241, else r_frame_rate. An audio
// stream's frames come from nb_read_packets, else nb_frames.
MediaInfo media_info_from_probe(const nlohmann::json& document, std::uint64_t size);

// {duration, width, height, fps, videoCodec, audio: [{index, channels,
// duration, frames}], size}; a non-finite number is written as null.
nlohmann::ordered_json media_info_json(const MediaInfo& info);

}  // namespace ffmpeg
