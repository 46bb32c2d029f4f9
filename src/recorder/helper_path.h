#pragma once
// Where the main program runs the capture helper `qelvar-capture` from. The
// lookup is made afresh for every run, so a helper that appears or goes away
// while the program runs is noticed. Any thread.
#include <filesystem>
#include <string_view>

namespace recorder {

inline constexpr std::string_view helper_program_name = "qelvar-capture";

// Test runs only: when this environment variable is set and not empty, its
// value is the program to run instead of the looked-up helper (the tests point
// it at a scripted stand-in, or at a path where nothing is). A desktop session
// never sets it.
inline constexpr const char* helper_override_variable = "QELVAR_TEST_CAPTURE_HELPER";

// In this order: `qelvar-capture` beside the running executable; the build
// tree's bin folder of the machine that built this program (a development
// build run from elsewhere); else the bare name, which starting the process
// resolves through the search path.
std::filesystem::path helper_path();

// The choice behind helper_path: `beside_executable` is what
// base::sibling_binary answered (a path when the file is there, else the bare
// name), `development` the build-time location. Exposed for tests.
std::filesystem::path choose_helper_path(const std::filesystem::path& beside_executable,
                                         const std::filesystem::path& development);

}  // namespace recorder
