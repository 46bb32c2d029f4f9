#pragma once
// Where the program runs `ffmpeg` and `ffprobe` from. The lookup is made
// afresh for every run; no state, any thread.
//
//   base::SpawnOptions o; o.argv = {ffmpeg::find_tool("ffprobe"), ...};
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ffmpeg {

// Test runs only: when set and not empty, the program to run instead of the
// looked-up `ffmpeg` / `ffprobe` (the tests point them at scripted stand-ins
// or at a path where nothing is). A desktop session never sets them.
inline constexpr const char* ffmpeg_override_variable = "QELVAR_TEST_FFMPEG";
inline constexpr const char* ffprobe_override_variable = "QELVAR_TEST_FFPROBE";

// The folders searched after the executable's own, in order.
inline const std::vector<std::filesystem::path>& tool_folders() {
  static const std::vector<std::filesystem::path> folders = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"};
  return folders;
}

// `name` ("ffmpeg" or "ffprobe"): beside the running executable when it is
// there, else in the first of tool_folders() that has it, else the bare name
// (which starting the process resolves through the search path). Never fails.
std::string find_tool(std::string_view name);

// The choice behind find_tool: `beside_executable` is what
// base::sibling_binary answered (a path when something is there, else the
// bare name). Any kind of entry counts as present. Exposed for tests.
std::string choose_tool(std::string_view name, const std::filesystem::path& beside_executable,
                        const std::vector<std::filesystem::path>& folders);

}  // namespace ffmpeg
