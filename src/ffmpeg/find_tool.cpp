/*
 * Picks the program to start for a tool: a non-empty override from the environment wins, and
 * otherwise choose_tool tries the place beside the executable, the folders in order, and last the
 * bare name.
 */
#include "ffmpeg/find_tool.h"

#include <sys/stat.h>

#include <cstdlib>

#include "base/file_names.h"

namespace ffmpeg {

namespace {

// Present when its metadata can be read (links followed); any kind of entry.
bool entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string choose_tool(std::string_view name, const std::filesystem::path& beside_executable,
                        const std::vector<std::filesystem::path>& folders) {
  const std::string beside = beside_executable.string();
  // The "/" test keeps a bare name from being looked up in the current folder.
  if (!beside.empty() && beside.front() == '/' && entry_exists(beside_executable)) return beside;
  for (const auto& folder : folders) {
    const auto candidate = folder / std::string(name);
    if (entry_exists(candidate)) return candidate.string();
  }
  return std::string(name);
}

std::string find_tool(std::string_view name) {
  const char* variable = name == "ffprobe" ? ffprobe_override_variable : ffmpeg_override_variable;
  // The override is returned as it is, without a check that something is there.
  if (const char* forced = std::getenv(variable); forced && *forced) return forced;
  return choose_tool(name, base::sibling_binary(name), tool_folders());
}

}  // namespace ffmpeg
