#pragma once
// The library of finished recordings: one RecordingItem per recording, newest
// first. The RecordingLibrary lives in AppState behind the library mutex;
// every change of the list happens under it. Plain data otherwise.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace library {

// The 14 fields in the order of the JSON form (keys in the comments). Paths
// are kept as text (broken UTF-8 replaced).
struct RecordingItem {
  std::string id;                    // id: UUID v4, lower-case hyphenated
  std::string name;                  // name: display name and file stem
  std::string path;                  // path: the finished MP4
  std::string output;                // output: the file the user gets (the GIF for a GIF recording)
  std::int64_t created_at = 0;       // createdAt: ms since the Unix epoch
  double duration = 0;               // duration: seconds
  std::uint32_t width = 0;           // width: pixels
  std::uint32_t height = 0;          // height: pixels
  std::uint32_t fps = 0;             // fps
  std::uint64_t size = 0;            // size: bytes of `output`
  std::string thumb;                 // thumb: JPEG thumbnail path, empty when none
  bool has_audio = false;            // hasAudio
  std::string codec;                 // codec: "h264" or "hevc"
  std::vector<std::string> exports;  // exports: exported files, in the order they finished

  bool operator==(const RecordingItem&) const = default;
};

struct RecordingLibrary {
  std::filesystem::path path;          // library.json in the data folder
  std::vector<RecordingItem> items;    // newest first
};

}  // namespace library
