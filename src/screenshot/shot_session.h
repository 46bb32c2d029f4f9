#pragma once
// The screenshot session: the frozen displays of the current screenshot and
// what the screenshot windows need of it. ShotSession lives in AppState behind
// its own mutex; every field is read and written only under it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "recorder/window_info.h"

namespace screenshot {

// One frozen display.
struct CapturedShot {
  std::string monitor_id;    // the `id` of the display's MonitorInfo
  std::string path;          // the image file the helper wrote; empty when it gave none
  std::uint32_t width = 0;   // image size in pixels
  std::uint32_t height = 0;
};

struct ShotSession {
  bool active = false;                           // started and not yet ended
  std::string action;                            // pending action: "ocr", "pin" or empty
  std::vector<CapturedShot> shots;               // in the helper's display order
  std::vector<recorder::WindowInfo> windows;     // on-screen windows at capture time, global points
  std::optional<std::filesystem::path> capture_dir;  // absent while capturing and between sessions
};

}  // namespace screenshot
