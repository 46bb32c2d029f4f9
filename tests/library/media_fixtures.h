#pragma once
// Fixture movies for the finishing and recovery tests, made with the real
// ffmpeg at test time, and the readings the tests take of the results.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/child_process.h"

namespace fixtures {

// Runs a tool to its end; fails the test when it does not succeed.
inline std::string run_tool(const std::vector<std::string>& argv) {
  std::string error;
  const auto out = base::run_process(argv, &error);
  EXPECT_TRUE(out && out->status.success()) << argv[0] << ": " << error << (out ? out->err : "");
  return out ? out->out : std::string();
}

enum class Audio {
  none,
  mono,              // one mono sine
  stereo_and_mono,   // a stereo and a mono sine, both of the whole length
  mixed_with_empty,  // the two above and a stereo track without any packet
};

// A raw movie as the capture helper writes it: H.264 (or HEVC) video of
// testsrc2 in a fragmented MOV, with the given sound tracks.
inline void make_raw_movie(const std::filesystem::path& path, double seconds, Audio audio,
                           const std::string& size = "320x240", int rate = 30, const std::string& codec = "h264") {
  std::filesystem::create_directories(path.parent_path());
  const std::string t = std::to_string(seconds);
  std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                "-i", "testsrc2=size=" + size + ":rate=" + std::to_string(rate)};
  std::vector<std::string> maps{"-map", "0:v"};
  int inputs = 1;
  const auto add_sine = [&](int hz, double length) {
    argv.insert(argv.end(), {"-f", "lavfi", "-i",
                             "sine=frequency=" + std::to_string(hz) + ":sample_rate=48000:duration=" +
                                 std::to_string(length)});
    maps.insert(maps.end(), {"-map", std::to_string(inputs++) + ":a"});
  };
  std::vector<std::string> channels;
  if (audio == Audio::mono) {
    add_sine(440, seconds);
    channels = {"-ac:a:0", "1"};
  } else if (audio == Audio::stereo_and_mono || audio == Audio::mixed_with_empty) {
    add_sine(440, seconds);
    add_sine(660, seconds);
    channels = {"-ac:a:0", "2", "-ac:a:1", "1"};
    if (audio == Audio::mixed_with_empty) {
      argv.insert(argv.end(), {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo,atrim=end_sample=0"});
      maps.insert(maps.end(), {"-map", std::to_string(inputs++) + ":a"});
    }
  }
  argv.insert(argv.end(), {"-t", t});
  argv.insert(argv.end(), maps.begin(), maps.end());
  if (codec == "hevc")
    argv.insert(argv.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error"});
  else
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast"});
  argv.insert(argv.end(), {"-g", std::to_string(rate / 2), "-c:a", "aac"});
  argv.insert(argv.end(), channels.begin(), channels.end());
  argv.insert(argv.end(), {"-movflags", "frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "500000",
                           "-f", "mov", path.string()});
  run_tool(argv);
}

// ffprobe's format and streams of a file.
inline nlohmann::json probe(const std::filesystem::path& path) {
  const std::string out = run_tool({"ffprobe", "-v", "error", "-print_format", "json", "-show_format",
                                    "-show_streams", "-count_packets", path.string()});
  return out.empty() ? nlohmann::json::object() : nlohmann::json::parse(out);
}

inline std::vector<nlohmann::json> streams_of(const nlohmann::json& probed, const std::string& type) {
  std::vector<nlohmann::json> found;
  for (const auto& s : probed.value("streams", nlohmann::json::array()))
    if (s.value("codec_type", "") == type) found.push_back(s);
  return found;
}

inline double duration_of(const nlohmann::json& probed) {
  return std::stod(probed["format"].value("duration", std::string("0")));
}

// The checksums of every packet of the first video stream, in order.
inline std::vector<std::string> video_packet_hashes(const std::filesystem::path& path) {
  const std::string out = run_tool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path.string(), "-map",
                                    "0:v:0", "-c", "copy", "-f", "framemd5", "-"});
  std::vector<std::string> hashes;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    if (line.empty() || line[0] == '#') continue;
    hashes.push_back(line.substr(line.rfind(',') + 1));
  }
  return hashes;
}

// The types of the file's top-level boxes, in file order.
inline std::vector<std::string> top_level_boxes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> boxes;
  for (;;) {
    unsigned char header[16];
    if (!in.read(reinterpret_cast<char*>(header), 8)) break;
    std::uint64_t size = (std::uint64_t(header[0]) << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
    boxes.emplace_back(reinterpret_cast<char*>(header) + 4, 4);
    std::uint64_t header_size = 8;
    if (size == 1) {
      if (!in.read(reinterpret_cast<char*>(header) + 8, 8)) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
      header_size = 16;
    }
    if (size == 0 || size < header_size) break;
    in.seekg(static_cast<std::streamoff>(size - header_size), std::ios::cur);
  }
  return boxes;
}

}  // namespace fixtures
