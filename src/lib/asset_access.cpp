#include "lib/asset_access.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace lib {
namespace fs = std::filesystem;

namespace {

// The path as it is on disk now (links and ".." resolved); nothing when it
// does not exist.
std::optional<fs::path> on_disk(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

bool inside_folder(const fs::path& resolved, const std::string& folder) {
  const auto root = on_disk(folder);
  return root && shell::path_is_within(resolved, *root);
}

bool names(const std::string& entry_path, const fs::path& resolved) {
  if (entry_path.empty()) return false;
  if (fs::path(entry_path).lexically_normal() == resolved) return true;
  const auto entry = on_disk(entry_path);
  return entry && *entry == resolved;
}

}  // namespace

bool asset_access_allowed(state::AppState& state, const fs::path& resolved) {
  std::string save_dir, shot_dir;
  {
    auto settings = state.user_settings.read();
    save_dir = settings->save_dir;
    shot_dir = settings->shot_dir;
  }
  if (inside_folder(resolved, save_dir) || inside_folder(resolved, shot_dir)) return true;

  std::vector<std::string> named;
  {
    auto library = state.recordings.lock();
    named.reserve(library->items.size() * 3);
    for (const library::RecordingItem& item : library->items)
      for (const std::string* p : {&item.path, &item.output, &item.thumb})
        if (!p->empty()) named.push_back(*p);
  }
  return std::any_of(named.begin(), named.end(), [&](const std::string& p) { return names(p, resolved); });
}

void open_asset_scope(shell::AssetScope& scope, const std::shared_ptr<state::AppState>& state) {
  scope.add_root(state->data_dir);
  scope.set_predicate([weak = std::weak_ptr<state::AppState>(state)](const fs::path& resolved) {
    const auto current = weak.lock();
    return current && asset_access_allowed(*current, resolved);
  });
}

}  // namespace lib
