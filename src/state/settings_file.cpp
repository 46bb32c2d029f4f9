/*
 * Loads the settings record at start-up and writes it back as JSON text. Both save functions take
 * one process-wide mutex and share write_file, which makes the folder and passes the text to the
 * atomic replace. Loading takes no lock: it reads and parses the file, moves an unusable one aside
 * and then repairs the record. It never writes to the path itself, so a device id made here lasts
 * only if the caller saves the result.
 */
#include "state/settings_file.h"

#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/log.h"
#include "base/read_file.h"
#include "base/atomic_write.h"
#include "base/uuid.h"
#include "base/utf8.h"
#include "state/settings_json.h"

namespace state {

namespace {

constexpr std::string_view log_target = "qelvar_lib::state";

// The one lock every save of settings.json holds from the first write to the rename.
// Never destroyed: a pool job may still save while the process exits.
std::mutex& save_mutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::string os_error(int code) { return std::error_code(code, std::system_category()).message(); }

// Runs with the save lock held.
bool write_file(const Settings& settings, const std::filesystem::path& path, std::string* error) {
  const auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  const std::filesystem::path folder = path.parent_path();
  // A bare file name has an empty parent path, so there is no folder to make.
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The return value is no use here: it is false for a folder that already exists, while ec is
    // set only on a real failure.
    if (ec) return fail(fmt::format("创建文件夹 {} 失败：{}", base::replace_invalid_utf8(folder.string()), ec.message()));
  }
  return base::replace_file_atomically(path, settings_temp_path(path), settings_to_file_text(settings), error);
}

void keep_bad_file(const std::filesystem::path& path, const std::string& reason) {
  const std::filesystem::path bad = settings_bad_path(path);
  // The rename replaces an earlier .bad file, so only the latest unusable one is kept.
  if (::rename(path.c_str(), bad.c_str()) == 0) {
    base::log::warn(log_target, "设置文件无法读取，已另存为 {}，改用默认设置：{}",
                   base::replace_invalid_utf8(bad.string()), reason);
  } else {
    // Copied first, because the formatting and logging below may change errno.
    const int code = errno;
    base::log::warn(log_target, "设置文件无法读取，改用默认设置：{}（未能另存为 {}：{}）", reason,
                   base::replace_invalid_utf8(bad.string()), os_error(code));
  }
}

bool is_blank(std::string_view text) { return base::trim_unicode_white_space(text).empty(); }

}  // namespace

std::filesystem::path settings_temp_path(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  // Replaces just the last extension, and the result stays in the same folder, so the later rename
  // does not cross file systems.
  temp.replace_extension("json.tmp");
  return temp;
}

std::filesystem::path settings_bad_path(const std::filesystem::path& path) {
  std::filesystem::path bad = path;
  bad.replace_extension("json.bad");
  return bad;
}

bool save_settings(const Settings& settings, const std::filesystem::path& path, std::string* error) {
  std::lock_guard lock(save_mutex());
  return write_file(settings, path, error);
}

bool save_settings_snapshot(const std::function<Settings()>& snapshot, const std::filesystem::path& path,
                            std::string* error) {
  std::lock_guard lock(save_mutex());
  return write_file(snapshot(), path, error);
}

Settings load_settings_file(const std::filesystem::path& path) {
  std::optional<Settings> loaded;
  int code = 0;
  if (std::optional<std::string> text = base::read_whole_file(path, code)) {
    std::string reason;
    loaded = settings_from_json(*text, &reason);
    if (!loaded) keep_bad_file(path, reason);
  } else if (code != ENOENT && code != ENOTDIR) {
    keep_bad_file(path, os_error(code));
  }
  Settings settings = loaded ? std::move(*loaded) : default_settings();
  // default_settings already supplies an id; this catches a file that holds an empty one.
  if (settings.device_id.empty()) settings.device_id = base::new_uuid_v4();
  if (is_blank(settings.save_dir)) settings.save_dir = base::replace_invalid_utf8(default_record_dir().string());
  if (is_blank(settings.shot_dir)) settings.shot_dir = base::replace_invalid_utf8(default_shot_dir().string());
  migrate_hotkeys(settings);
  return settings;
}

}  // namespace state
