#pragma once
// Files that exist only while an export runs (its ".part" output, a GIF's
// palette): each is removed by its owner, and any still listed when the
// program exits is removed then, after the exit clean-up has ended the
// ffmpeg writing it. Thread-safe: the list is behind a mutex.
#include <string>

#include "shell/result.h"

namespace ffmpeg {

// Lists `path` for removal at exit.
void keep_scratch_file(const std::string& path);

// Removes `path` and takes it off the list.
void remove_scratch_file(const std::string& path);

// Renames `path` over `target` and takes it off the list; the system's text
// on failure (the file stays listed).
shell::Outcome commit_scratch_file(const std::string& path, const std::string& target);

}  // namespace ffmpeg
