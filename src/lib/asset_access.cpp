/*
 * Answers whether a path may be loaded from an immutable snapshot of permitted folders and files.
 * A refresh copies the names out of the state, publishes them at once and leaves resolving links
 * to a pool job, which publishes again when done. One mutex guards the names, the resolved forms
 * and the two flags, and is released during file-system work. dirty_ means names await resolving;
 * resolving_ means a job is queued or running.
 */
#include "lib/asset_access.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "base/log.h"
#include "base/task_pool.h"

namespace lib {
namespace fs = std::filesystem;

namespace {

// The path as it is on disk now (links and ".." resolved); nothing when it
// does not exist.
std::optional<fs::path> on_disk(const std::string& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

void add_unique(std::vector<fs::path>& list, fs::path p) {
  if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(std::move(p));
}

}  // namespace

AssetAccess::AssetAccess(std::weak_ptr<state::AppState> state) : state_(std::move(state)) {}

// The lock is held just long enough to copy the pointer. A refresh swaps in a new snapshot and
// leaves the old one untouched, so the search below needs no lock.
bool AssetAccess::allows(const fs::path& normal_path) const {
  if (state_.expired()) return false;
  std::shared_ptr<const Known> known;
  {
    std::lock_guard lock(mutex_);
    known = known_;
  }
  for (const fs::path& folder : known->folders)
    if (shell::path_is_within(normal_path, folder)) return true;
  return std::find(known->files.begin(), known->files.end(), normal_path) != known->files.end();
}

std::optional<AssetAccess::Named> AssetAccess::take_named() const {
  const auto state = state_.lock();
  if (!state) return std::nullopt;
  Named named;
  auto keep = [](std::vector<std::string>& list, const std::string& p) {
    // Unset and relative paths are dropped; the rest are normalised because they are compared with
    // normalised request paths.
    if (p.empty() || p.front() != '/') return;
    list.push_back(fs::path(p).lexically_normal().string());
  };
  {
    // The inner scope releases the settings before the library is locked.
    auto settings = state->user_settings.read();
    keep(named.folders, settings->save_dir);
    keep(named.folders, settings->shot_dir);
  }
  {
    auto library = state->recordings.lock();
    named.files.reserve(library->items.size() * 3);
    for (const library::RecordingItem& item : library->items)
      for (const std::string* p : {&item.path, &item.output, &item.thumb}) keep(named.files, *p);
  }
  return named;
}

// The caller holds mutex_. If /a is a link to /b, both go on the list once /a is resolved; until
// then, or if it does not exist, only /a does.
void AssetAccess::publish_locked(const Named& named) {
  auto known = std::make_shared<Known>();
  auto both = [this](std::vector<fs::path>& list, const std::string& p) {
    add_unique(list, fs::path(p));
    if (auto it = on_disk_.find(p); it != on_disk_.end() && it->second) add_unique(list, *it->second);
  };
  for (const auto& f : named.folders) both(known->folders, f);
  for (const auto& f : named.files) both(known->files, f);
  known_ = std::move(known);
}

void AssetAccess::refresh() {
  std::optional<Named> named = take_named();
  std::unique_lock lock(mutex_);
  // When the state is gone the empty names clear the snapshot.
  named_ = named ? std::move(*named) : Named{};
  publish_locked(named_);
  dirty_ = true;
  if (resolving_) return;  // the running job picks this change up
  resolving_ = true;
  lock.unlock();
  try {
    // The job holds a shared pointer to this object, so it cannot be destroyed while the job is
    // waiting or running.
    base::blocking_pool().post([self = shared_from_this()] { self->resolve_pending(); });
  } catch (const std::exception& e) {
    base::log::error("qelvar_lib", "无法解析可访问的文件夹: {}", e.what());
    // No job will run, so the flags are reset; otherwise later refreshes would wait for it in vain
    // and waiters would never wake.
    std::lock_guard relock(mutex_);
    resolving_ = false;
    dirty_ = false;
    resolved_.notify_all();
  }
}

void AssetAccess::resolve_pending() {
  std::unique_lock lock(mutex_);
  // A refresh during the unlocked part sets dirty_ again, so another round resolves its names. The
  // flag is cleared before copying so that such a change is not lost.
  while (dirty_) {
    dirty_ = false;
    const Named named = named_;
    lock.unlock();
    std::map<std::string, std::optional<fs::path>> found;
    for (const auto* list : {&named.folders, &named.files})
      for (const std::string& p : *list) found.emplace(p, on_disk(p));
    lock.lock();
    on_disk_ = std::move(found);
    // Publishes the current names, not the copy resolved above, so that a newer refresh is not
    // undone.
    publish_locked(named_);
  }
  resolving_ = false;
  resolved_.notify_all();
}

bool AssetAccess::wait_until_resolved(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return resolved_.wait_for(lock, timeout, [this] { return !resolving_; });
}

std::shared_ptr<AssetAccess> open_asset_scope(shell::AssetScope& scope, const std::shared_ptr<state::AppState>& state) {
  auto access = std::make_shared<AssetAccess>(state);
  scope.add_root(state->data_dir);
  scope.set_predicate([access](const fs::path& path) { return access->allows(path); });
  // Must follow make_shared, as refresh calls shared_from_this. The names are already in force
  // when this returns, while their resolved forms may come later.
  access->refresh();
  return access;
}

}  // namespace lib
