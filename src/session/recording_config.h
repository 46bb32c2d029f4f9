#pragma once
// The configuration handed to `qelvar-capture record` as its second argument:
// one compact JSON object with its keys in byte order. Pure; any thread.
#include <cstdint>
#include <string>

#include "session/begin_request.h"

namespace session {

struct RecordingConfigInputs {
  const BeginRequest& request;
  std::uint32_t display_id;  // the helper's own display id
  std::string codec;         // the setting `codec`
  std::string mic_device;    // the setting `micDevice`, possibly empty
  std::string output;        // the raw movie's path
  std::int64_t own_pid;      // excluded from the capture
};

// codec, displayId, excludePids, fps, micDeviceId, microphone, output,
// quality, [rect {height, width, x, y} as floats], showCursor, systemAudio,
// [windowId]. `rect` and `windowId` are written whenever the request has
// them, both when it has both; `outputScale` never.
std::string recording_config_text(const RecordingConfigInputs& inputs);

}  // namespace session
