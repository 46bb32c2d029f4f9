#pragma once
// The updater's state. UpdateRuntime lives in AppState behind the update
// mutex; every member is read and written only under it. Plain data otherwise.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace updater {

// JSON names: "idle", "checking", "upToDate", "available", "downloading",
// "ready", "installing", "error".
enum class UpdateStatus : std::uint8_t {
  idle = 0,
  checking = 1,
  up_to_date = 2,
  available = 3,
  downloading = 4,
  ready = 5,
  installing = 6,
  error = 7,
};

// The offered release.
struct UpdateInfo {
  std::string version;
  std::string current_version;  // currentVersion
  std::string notes;
  std::optional<std::string> date;  // starts with YYYY-MM-DD
  bool mandatory = false;
};

// What a check found for the offered release; the download and the
// installation work on it.
struct PendingRelease {
  std::string package_url;
  std::string signature;
  std::string current_version;
  std::string version;
  std::string body;
  std::optional<std::string> pub_date;
  std::string raw_manifest;  // the manifest's JSON text
};

struct UpdateRuntime {
  UpdateStatus status = UpdateStatus::idle;
  std::optional<std::string> error;  // present exactly while status is error
  std::optional<UpdateInfo> info;
  std::optional<PendingRelease> pending_update;
  std::optional<std::vector<std::uint8_t>> downloaded_package;  // verified package of pending_update
  double progress = 0;                                          // 0 … 1
  std::optional<std::int64_t> last_check;                       // ms since the Unix epoch
  std::optional<std::string> last_prompted_version;
};

}  // namespace updater
