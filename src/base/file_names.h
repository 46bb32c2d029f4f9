#pragma once
// File names the core makes: programs shipped beside the executable, safe file
// names from free text, and output names that are not taken yet. No state;
// any thread may call these. None of them creates a folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// The file `name` in the folder of the running executable when something is
// there (its metadata can be read, links followed); otherwise the bare name,
// which the process starter then looks up in the search path.
std::filesystem::path sibling_binary(std::string_view name);

// True when something is at `path`: a file, a folder, or a link (followed or
// not: a link to nothing still takes the name).
bool entry_exists(const std::filesystem::path& path);

// Removes `folder` with everything in it (a symbolic link is removed, not
// followed). False when it is missing or cannot be removed.
bool remove_dir_tree(const std::filesystem::path& folder);

// Longest file name `sanitize_file_name` returns, in bytes (a Linux file name
// may have at most 255, and callers append " 2" or an extension).
inline constexpr std::size_t max_file_name_bytes = 200;

// Free text made safe as a file name: each of " * / : < > ? \ | and each control
// character (U+0000–U+001F, U+007F–U+009F) becomes "-", broken UTF-8 becomes
// U+FFFD, Unicode white space is trimmed from both ends, trailing "." are
// removed, and the result is cut to at most `max_file_name_bytes` at a
// character boundary (then trimmed again). May be empty.
std::string sanitize_file_name(std::string_view text);

// folder/"stem.extension" when nothing is there, else folder/"stem 2.extension",
// "stem 3.extension" … (the first that is free). An empty extension adds no
// dot. A candidate whose metadata cannot be read for another reason than its
// absence (no permission, say) counts as free. Creates nothing, so the name is
// free only at the moment of the test.
std::filesystem::path unique_output_path(const std::filesystem::path& folder, std::string_view stem,
                                         std::string_view extension);

// The same naming, but the chosen file is created empty (O_CREAT|O_EXCL, mode
// 0666 less the umask) so that no other writer can pick it; a name that exists
// is skipped for the next number. On failure (missing folder, no permission,
// name too long) returns nothing and, when `error` is given, a Chinese
// description with the system's reason.
std::optional<std::filesystem::path> reserve_output_path(const std::filesystem::path& folder, std::string_view stem,
                                                         std::string_view extension, std::string* error = nullptr);

}  // namespace base
