#pragma once
// Where the user's files and the application's own files live: the home
// folder, the XDG user folders (Videos, Pictures) and the XDG base folders.
// Everything is read from the environment and the files at the time of the
// call (nothing is cached), so any thread may call these; nothing is created.
#include <filesystem>
#include <optional>
#include <string_view>

namespace base {

// $HOME when set and not empty, else the home folder of the account record;
// nothing when neither is known.
std::optional<std::filesystem::path> home_dir();

// $TMPDIR when set and not empty, else /tmp.
std::filesystem::path temp_dir();

// The XDG base folders: the variable when it holds an absolute path, else the
// usual folder under the home folder (~/.config, ~/.local/share,
// ~/.local/state); nothing without either.
std::optional<std::filesystem::path> xdg_config_home();
std::optional<std::filesystem::path> xdg_data_home();
std::optional<std::filesystem::path> xdg_state_home();

// An XDG user folder (`name` as in user-dirs.dirs without XDG_ and _DIR, e.g.
// "VIDEOS"), read from $XDG_CONFIG_HOME/user-dirs.dirs with "$HOME" expanded;
// nothing when the file has no usable entry for it.
std::optional<std::filesystem::path> xdg_user_dir(std::string_view name);

// The Videos and Pictures folders: the XDG user folder, else ~/Videos or
// ~/Pictures; nothing without a home folder.
std::optional<std::filesystem::path> videos_dir();
std::optional<std::filesystem::path> pictures_dir();

// The application's own folders: the XDG base folder joined with the
// application identifier.
std::optional<std::filesystem::path> app_config_dir();
std::optional<std::filesystem::path> app_data_dir();
std::optional<std::filesystem::path> app_state_dir();

}  // namespace base
