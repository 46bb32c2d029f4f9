#pragma once
// The folder finished recordings go to, and the name a new recording gets
// from the user's file-name template. Pure functions; any thread.
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace library {

// The name used when the template leaves nothing usable.
inline constexpr std::string_view fallback_recording_name = "录屏";

// `save_dir` as a path when it is not empty, else the default recording
// folder. Creates nothing.
std::filesystem::path recording_dir(std::string_view save_dir);

// The template with every "{date}" replaced by the date ("%Y-%m-%d"), then
// every "{time}" by the time ("%H.%M.%S"), then every "{datetime}" by
// "%Y%m%d-%H%M%S", all of `local`; white space trimmed from both ends; made
// safe as a file name. "录屏" when nothing is left before or after making it
// safe (a template of blanks or of dots). Other braces stay as they are.
std::string recording_name(std::string_view name_template, const std::tm& local);

}  // namespace library
