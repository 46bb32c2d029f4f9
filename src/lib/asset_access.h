#pragma once
// Which local files the pages may load through the asset scheme beyond the
// data folder (a root of the asset scope): files inside the current recording
// folder (saveDir) or screenshot folder (shotDir), and the files the library
// names (a recording's path, output or thumbnail).
//
// Requests are judged on worker threads against a cache of those folders and
// files, each as named and as resolved on disk, with no file-system work per
// request. The cache is refreshed through the application handle's
// `refresh_asset_scope` hook whenever the settings' folders or the library
// list change: the names apply at once, their resolved forms as soon as a
// job on the blocking pool has resolved them (a folder on a stalled mount
// holds up only that job).
//
// Thread-safe: any thread may ask and refresh. Takes the settings read lock
// and the library lock one after the other, never both, and neither while
// anything is resolved.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/asset_scope.h"
#include "state/app_state.h"

namespace lib {

// Made only by open_asset_scope (shared: the resolution job keeps it alive).
class AssetAccess : public std::enable_shared_from_this<AssetAccess> {
 public:
  explicit AssetAccess(std::weak_ptr<state::AppState> state);

  // True when `normal_path` (normalised, absolute) lies inside saveDir or
  // shotDir, or is a file the library names, in either form. False once the
  // state is gone.
  bool allows(const std::filesystem::path& normal_path) const;

  // Takes the folders and the library's files from the state now and has
  // them resolved on the blocking pool. At most one resolution runs at a
  // time, and the last refresh is always resolved.
  void refresh();
  // Waits up to `timeout` until no resolution is pending (tests).
  bool wait_until_resolved(std::chrono::milliseconds timeout) const;

 private:
  struct Named {
    std::vector<std::string> folders;
    std::vector<std::string> files;
  };
  struct Known {
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> files;
  };
  std::optional<Named> take_named() const;
  void publish_locked(const Named& named);
  void resolve_pending();

  std::weak_ptr<state::AppState> state_;
  mutable std::mutex mutex_;
  mutable std::condition_variable resolved_;
  Named named_;
  std::map<std::string, std::optional<std::filesystem::path>> on_disk_;  // named path → resolved
  std::shared_ptr<const Known> known_ = std::make_shared<const Known>();
  bool dirty_ = false;
  bool resolving_ = false;
};

// Registers the data folder as a root of `scope`, installs the cache above as
// its predicate and fills the cache. The predicate holds the state weakly
// and refuses everything once it is gone.
std::shared_ptr<AssetAccess> open_asset_scope(shell::AssetScope& scope, const std::shared_ptr<state::AppState>& state);

}  // namespace lib
