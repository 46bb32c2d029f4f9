#pragma once
// The finalize thread: turns the raw movie of a stopped recording into a
// library item, returns the session to idle, tells the pages and does what
// `afterRecord` asks (nothing, the editor, the file manager, or the
// post-capture card on the recorded display).
//
// Runs on a detached thread of its own with the record it was given; it takes
// the session lock only inside set_phase and the settings read lock only to
// read `afterRecord`. Window work goes through the shell to the main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "library/recording_library.h"
#include "recorder/monitor_info.h"
#include "session/session_state.h"
#include "shell/window_options.h"
#include "state/app.h"

namespace session {

void finalize_thread_body(const std::shared_ptr<state::App>& app, std::optional<SessionRecord> record,
                          const std::string& raw_path, const std::string& codec, double duration,
                          std::uint32_t width, std::uint32_t height, std::uint32_t fps);

// After a successful finish: rec://finished with the item, then the action
// `afterRecord` names exactly ("none", "editor", "reveal"; anything else:
// the card, on the record's display or else the one under the pointer).
void announce_finished_recording(const state::App& app, const library::RecordingItem& item,
                                 const std::optional<SessionRecord>& record);

// The post-capture card for `item` on `display`: 320 × 262 points, 12 points
// from the display's right edge and 92 from its bottom, level 3.
shell::WindowOptions toast_window_options(const library::RecordingItem& item, const recorder::MonitorInfo& display);

// The card: closes an earlier one, then builds, places and shows it.
void show_post_capture_card(const state::App& app, const library::RecordingItem& item,
                            const recorder::MonitorInfo& display);

}  // namespace session
