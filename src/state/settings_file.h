#pragma once
// settings.json on disk: loading it at start-up and saving it after changes.
//
// Every save in the process goes through one save lock held over writing the
// temporary file, flushing it to disk and renaming it over settings.json, so
// two saves never interleave. `save_settings_snapshot` takes the record from
// its caller inside that lock, so the save that finishes last also wrote the
// newest record. Safe from any thread; never call it while holding the
// settings lock (the snapshot takes it).
#include <filesystem>
#include <functional>
#include <string>

#include "state/settings.h"

namespace state {

// settings.json → settings.json.tmp, the file every save writes first.
std::filesystem::path settings_temp_path(const std::filesystem::path& path);
// settings.json → settings.json.bad, where an unusable file is kept.
std::filesystem::path settings_bad_path(const std::filesystem::path& path);

// Writes the file form of `settings` to `path`: creates the folder (with its
// parents), writes the temporary file, flushes it to disk and renames it over
// `path`. On failure returns false and, when `error` is given, a Chinese text
// naming the step with the system's reason.
bool save_settings(const Settings& settings, const std::filesystem::path& path, std::string* error = nullptr);

// Like save_settings, but calls `snapshot` for the record once the save lock
// is held. persist_settings passes a function that copies the live record
// under its read lock.
bool save_settings_snapshot(const std::function<Settings()>& snapshot, const std::filesystem::path& path,
                            std::string* error = nullptr);

// The record start-up begins with: settings.json read and parsed (defaults
// when it is missing; when it exists but cannot be read or parsed, it is
// renamed to settings.json.bad with one warn line, and the defaults are
// used), an empty deviceId replaced by a new UUID, an empty or all-blank
// saveDir/shotDir replaced by the default folder, and migrate_hotkeys applied.
// Saving it back is the caller's next step.
Settings load_settings_file(const std::filesystem::path& path);

}  // namespace state
