#pragma once
// Recovery of interrupted recordings: raw movies left in the data folder's
// `raw` folder by a recording that was never finished are counted for the
// pages and, on request, finished one after another into new library items.
//
// The raw movie of the recording under way right now is never counted nor
// taken. A recovery answers 0 and touches nothing while a recording is not
// idle, and only one recovery runs at a time (a second call meanwhile
// answers 0). Both commands send nothing but `library://changed` (after each
// recovery, whatever it found).
#include <cstdint>
#include <filesystem>
#include <vector>

#include "commands/command_body.h"

namespace state {
class App;
}

namespace library {

// A raw folder entry worth recovering: extension exactly "mov", metadata
// readable (links followed) and more than 4096 bytes.
bool is_pending_raw_recording(const std::filesystem::path& path);

// The pending raw movies in the order the folder lists them, without the
// raw movie of the current recording session. Empty when the folder cannot
// be listed.
std::vector<std::filesystem::path> list_raw_recordings(const state::App& app);

// The frame rate an item made by recovery gets: rounded, halves away from
// zero, within 0…4294967295; 0 for a rate that is not a number.
std::uint32_t recovered_fps(double fps);

// Finishes every pending raw movie (probe, then finalize_raw_recording with
// no session record), logging each failure at warn; answers how many became
// items. Runs on the caller's thread (the blocking pool).
std::uint32_t recover_recordings_task(const std::shared_ptr<state::App>& app);

// Command bodies: `pending_recoveries` (main thread) and `recover_recordings`
// (blocking pool).
shell::IpcAnswer pending_recoveries_command(const commands::CommandContext& ctx);
shell::IpcAnswer recover_recordings_command(const commands::CommandContext& ctx);

}  // namespace library
