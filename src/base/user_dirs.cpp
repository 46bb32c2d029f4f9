/*
 * Finds folders by asking the environment first and falling back to the account record or a fixed
 * name under the home folder. `home_dir` is the base of most lookups: `base_dir` uses it for the
 * XDG defaults, and `parse_user_dir_value` uses it to expand "$HOME". The user folders come from a
 * line scan of user-dirs.dirs in the config folder, and the application folders add an identifier
 * to an XDG base. A lookup that finds nothing passes nullopt up instead of throwing an error of
 * its own.
 */
#include "base/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/build_info.h"
#include "base/read_file.h"

namespace base {

namespace {

// An empty variable counts as unset, so callers fall through to their defaults. The text is copied
// because a later change of the environment may invalidate the pointer from getenv.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> account_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit; 16384 is then a first guess, and the loop below
  // doubles it for as long as the record does not fit.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd record{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  // `found` stays null when the user has no record or the lookup fails. `pw_dir` points into
  // `buffer`, so the path must be built before this function returns.
  if (!found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> base_dir(const char* variable, const char* under_home) {
  if (auto value = env_text(variable)) {
    std::filesystem::path p(*value);
    // A relative value is ignored as if the variable were unset, so the result does not depend on
    // the working directory.
    if (p.is_absolute()) return p;
  }
  if (auto home = home_dir()) return *home / under_home;
  return std::nullopt;
}

// One value of user-dirs.dirs: a double-quoted text that starts with "$HOME"
// or "/", with backslash escapes.
std::optional<std::filesystem::path> parse_user_dir_value(std::string_view value) {
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  std::string text;
  bool closed = false;
  for (std::size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    // The escaped character is taken literally, so \" does not close the value. A backslash at the
    // very end has nothing to escape; it is kept as text, and the value then fails as unclosed.
    if (c == '\\' && i + 1 < value.size()) {
      text += value[++i];
    } else if (c == '"') {
      closed = true;
      break;
    } else {
      text += c;
    }
  }
  if (!closed) return std::nullopt;
  if (text.rfind("$HOME", 0) == 0) {
    const std::string_view rest = std::string_view(text).substr(5);
    // "$HOME" must be a whole path step: "$HOME/Videos" is expanded, "$HOMEVideos" is refused.
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    auto home = home_dir();
    if (!home) return std::nullopt;
    std::string joined = home->string();
    joined.append(rest);
    text = joined;
  } else if (text.empty() || text.front() != '/') {
    return std::nullopt;
  }
  std::filesystem::path dir = std::filesystem::path(text).lexically_normal();
  // Drops a trailing slash: "$HOME/" with the home /home/u becomes /home/u/ and then /home/u. The
  // root "/" has no relative part and stays as it is.
  if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
  return dir;
}

std::optional<std::filesystem::path> user_folder(std::string_view xdg_name, const char* fallback) {
  // Checked before the file is read, so without a home folder even an absolute entry in
  // user-dirs.dirs is not used.
  auto home = home_dir();
  if (!home) return std::nullopt;
  if (auto dir = xdg_user_dir(xdg_name)) return dir;
  return *home / fallback;
}

std::optional<std::filesystem::path> app_dir(std::optional<std::filesystem::path> base) {
  if (!base) return std::nullopt;
  return *base / QELVAR_IDENTIFIER;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (auto value = env_text("HOME")) return std::filesystem::path(*value);
  return account_home();
}

std::filesystem::path temp_dir() {
  if (auto value = env_text("TMPDIR")) return std::filesystem::path(*value);
  return "/tmp";
}

std::optional<std::filesystem::path> xdg_config_home() { return base_dir("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> xdg_data_home() { return base_dir("XDG_DATA_HOME", ".local/share"); }
std::optional<std::filesystem::path> xdg_state_home() { return base_dir("XDG_STATE_HOME", ".local/state"); }

std::optional<std::filesystem::path> xdg_user_dir(std::string_view name) {
  auto config = xdg_config_home();
  if (!config) return std::nullopt;
  const std::optional<std::string> text = read_whole_file(*config / "user-dirs.dirs");
  if (!text) return std::nullopt;
  const std::string wanted = "XDG_" + std::string(name) + "_DIR";
  std::optional<std::filesystem::path> result;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string_view rest(line);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.empty() || rest.front() == '#') continue;
    // Only a prefix test; the check for "=" below turns away longer names such as
    // XDG_VIDEOS_DIR_OLD.
    if (rest.substr(0, wanted.size()) != wanted) continue;
    rest.remove_prefix(wanted.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') continue;
    rest.remove_prefix(1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (auto dir = parse_user_dir_value(rest)) result = dir;  // the last valid line wins, as in the shell
  }
  return result;
}

std::optional<std::filesystem::path> videos_dir() { return user_folder("VIDEOS", "Videos"); }
std::optional<std::filesystem::path> pictures_dir() { return user_folder("PICTURES", "Pictures"); }

std::optional<std::filesystem::path> app_config_dir() { return app_dir(xdg_config_home()); }
std::optional<std::filesystem::path> app_data_dir() { return app_dir(xdg_data_home()); }
std::optional<std::filesystem::path> app_state_dir() { return app_dir(xdg_state_home()); }

}  // namespace base
