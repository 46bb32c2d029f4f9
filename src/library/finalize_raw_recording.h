#pragma once
// Finishing a raw recording: the one way a raw movie in the data folder's
// `raw` folder becomes a library item. Called by the recording session's
// finalize thread (and the self-test); runs on the caller's thread and waits
// for all FFmpeg work.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "library/recording_library.h"
#include "session/session_state.h"
#include "shell/result.h"

namespace state {
class App;
}

namespace library {

// Finishes `raw_path` (width × height pixels, `duration` seconds, `fps`,
// `video_codec` "h264" or "hevc") into the recording folder, cuts the
// thumbnail, puts the new item at the front of the library, saves
// library.json and then removes the raw movie. From `record` it takes
// the request's format ("mp4" without a record) and the recording id as the
// item's id (a new UUID without a record). On failure the raw movie stays
// and no half-written MP4 is left. A GIF that cannot be made does not fail
// the call: the recording is kept as its MP4 in the recording folder and the
// GIF's failure is reported once as a rec://error.
shell::Result<RecordingItem> finalize_raw_recording(const std::shared_ptr<state::App>& app, const std::string& raw_path,
                                                    std::uint32_t width, std::uint32_t height, double duration,
                                                    std::uint32_t fps, const std::string& video_codec,
                                                    const std::optional<session::SessionRecord>& record);

// Sends rec://finalizing ("正在生成 GIF…") to every window; false when it
// could not be sent.
bool emit_finalizing(const state::App& app);

}  // namespace library
