#pragma once
// The program's logger: every line goes whole, once, to standard output and to
// qelvar.log under $XDG_STATE_HOME/<identifier>/. Safe from any thread.
//
//   base::log::info("qelvar_lib::session", "录制开始 {}", id);
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace base::log {

enum class Level { error, warn, info };

// Opens the log file in `folder` (created when missing). Before this is called
// (and in tests that never call it) lines go to standard output only.
void open_file(const std::filesystem::path& folder);
// The folder the program logs into: $XDG_STATE_HOME (or ~/.local/state) joined
// with the application identifier.
std::filesystem::path default_folder();

void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::error, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::info, target, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace base::log
