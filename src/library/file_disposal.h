#pragma once
// Moving files out of the user's way: to the freedesktop trash (through GIO,
// which picks the home trash or the volume's own trash folder and writes the
// .trashinfo record), and renaming without ever replacing what is there.
// No state; any thread.
#include <filesystem>
#include <string>

namespace library {

// Moves the file to the trash. False, with GIO's reason in `error`, when the
// desktop has no trash for it (no home folder, another volume without a
// trash folder, no permission).
bool move_to_trash(const std::filesystem::path& path, std::string* error = nullptr);

// Moves the file to the trash, or deletes it when that fails; a failure to
// delete is ignored. Only regular files are touched (a link, a folder or a
// missing entry is left alone); true when the file is gone from `path`.
bool trash_or_delete(const std::filesystem::path& path);

// Renames `from` to `to` unless something exists at `to` (never replacing
// it, even when another writer creates it at the same moment). 0 on success,
// else the system's error number (EEXIST when `to` is taken).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace library
