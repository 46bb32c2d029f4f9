#pragma once
// Replacing a file's contents so that a reader (or a crash at any moment)
// sees either the old file or the whole new one, never a torn mix: the bytes
// go to a temporary file beside it, are flushed to disk, and the temporary
// file is renamed over the target. No state; any thread. Two writers of the
// same target must be serialised by their caller (they share the temporary
// file).
#include <filesystem>
#include <string>
#include <string_view>

namespace base {

// Writes `contents` to `temp` (created or truncated, mode 0666 less the umask,
// close-on-exec), flushes it and renames it over `target`. The folder must
// exist. On failure the target is untouched, the temporary file is removed,
// and `error` (when given) names the step with the system's reason.
bool replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                             std::string_view contents, std::string* error = nullptr);

}  // namespace base
