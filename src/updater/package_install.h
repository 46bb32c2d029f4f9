#pragma once
// Installing an update package: a .tar.gz of the install tree (bin/qelvar
// and what ships beside it), unpacked into <prefix>/versions/<v>.tmp, renamed
// to <prefix>/versions/<v>, and the <prefix>/current link swapped to it in one
// rename. The running program lives in <prefix>/versions/<old>/bin and is
// started through <prefix>/current/bin/qelvar. Blocking; any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace updater {

// The install prefix of the running program (two folders above its bin
// folder, whose parent is "versions"); nothing when it is not installed so.
std::optional<std::filesystem::path> install_prefix_of(const std::filesystem::path& executable);

// Unpacks `package` for `version` under `prefix` and switches `current` to it.
// Entries with an absolute path, a ".." component, or a link that points out
// of the tree are refused, and nothing is switched then. Failures carry the
// system's text (e.g. "Permission denied", "Read-only file system").
shell::Outcome install_package(std::string_view package, const std::string& version,
                               const std::filesystem::path& prefix);

}  // namespace updater
