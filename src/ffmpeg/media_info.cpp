/*
 * Turns ffprobe's JSON document into a MediaInfo, and a MediaInfo into the JSON the pages get. The
 * small readers at the top answer nothing for a missing key or a wrong type, and
 * media_info_from_probe puts a default in that place, so an incomplete document still gives a
 * record. Number texts go through the parsers of probe_numbers.
 */
#include "ffmpeg/media_info.h"

#include <cmath>
#include <optional>

#include "ffmpeg/probe_numbers.h"

namespace ffmpeg {

namespace {

// The pointer leads into the document itself and is good only while that document lives unchanged.
// Null when object is not a JSON object or lacks the key.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_of(const nlohmann::json& object, const char* key) {
  const nlohmann::json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// A JSON non-negative integer, narrowed to 32 bits.
std::optional<std::uint32_t> u32_of(const nlohmann::json& object, const char* key) {
  const nlohmann::json* v = member(object, key);
  // The JSON parser keeps non-negative integers as unsigned, so -1, 25.0 and "25" are refused
  // here.
  if (!v || !v->is_number_unsigned()) return std::nullopt;
  return static_cast<std::uint32_t>(v->get<std::uint64_t>());
}

// A decimal number given as text ("12.480000").
std::optional<double> decimal_of(const nlohmann::json& object, const char* key) {
  const auto text = text_of(object, key);
  if (!text) return std::nullopt;
  return parse_decimal(*text);
}

std::optional<std::uint64_t> count_of(const nlohmann::json& object, const char* key) {
  const auto text = text_of(object, key);
  if (!text) return std::nullopt;
  return parse_unsigned_decimal(*text);
}

double rate_of(const nlohmann::json& stream, const char* key) {
  // A missing rate counts as "0/1", which parses to 0.
  return parse_rate(text_of(stream, key).value_or("0/1"));
}

nlohmann::ordered_json number(double value) {
  // JSON has no way to write infinity or NaN.
  if (!std::isfinite(value)) return nullptr;
  return value;
}

}  // namespace

MediaInfo media_info_from_probe(const nlohmann::json& document, std::uint64_t size) {
  MediaInfo info;
  info.size = size;
  if (const nlohmann::json* format = member(document, "format"))
    info.duration = decimal_of(*format, "duration").value_or(0.0);

  const nlohmann::json* streams = member(document, "streams");
  // Without a list of streams the record keeps its size and duration and the defaults for the
  // rest.
  if (!streams || !streams->is_array()) return info;
  for (const nlohmann::json& stream : *streams) {
    const auto type = text_of(stream, "codec_type");
    // A stream without a type compares unequal to both texts and is skipped.
    if (type == "video") {
      // A width of 0 means that no usable video stream was found yet, so a stream without a width
      // is overwritten by the next video stream.
      if (info.width != 0) continue;
      info.width = u32_of(stream, "width").value_or(0);
      info.height = u32_of(stream, "height").value_or(0);
      info.video_codec = text_of(stream, "codec_name").value_or("");
      const double avg = rate_of(stream, "avg_frame_rate");
      const double r = rate_of(stream, "r_frame_rate");
      // "30000/1001" gives 29.97 and is used; "0/0" gives 0 and "1000/1" gives 1000, and both fall
      // back to r_frame_rate.
      info.fps = avg > 0 && avg < 241 ? avg : r;
    } else if (type == "audio") {
      AudioStreamInfo audio;
      audio.index = u32_of(stream, "index").value_or(0);
      audio.channels = u32_of(stream, "channels").value_or(2);
      audio.duration = decimal_of(stream, "duration").value_or(0.0);
      auto frames = count_of(stream, "nb_read_packets");
      // ffprobe writes nb_read_packets only when asked to count packets; the frame count is the
      // substitute.
      if (!frames) frames = count_of(stream, "nb_frames");
      audio.frames = frames.value_or(0);
      info.audio.push_back(audio);
    }
  }
  return info;
}

nlohmann::ordered_json media_info_json(const MediaInfo& info) {
  nlohmann::ordered_json audio = nlohmann::ordered_json::array();
  for (const AudioStreamInfo& a : info.audio) {
    nlohmann::ordered_json item;
    item["index"] = a.index;
    item["channels"] = a.channels;
    item["duration"] = number(a.duration);
    item["frames"] = a.frames;
    audio.push_back(std::move(item));
  }
  nlohmann::ordered_json out;
  out["duration"] = number(info.duration);
  out["width"] = info.width;
  out["height"] = info.height;
  out["fps"] = number(info.fps);
  out["videoCodec"] = info.video_codec;
  out["audio"] = std::move(audio);
  out["size"] = info.size;
  return out;
}

}  // namespace ffmpeg
