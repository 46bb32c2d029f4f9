/*
 * Decides which paths may be served as assets and extracts such a path from a URL. Roots are kept
 * in two forms, as registered and with links resolved, so a path can match either one. Each change
 * builds a new Rules object under the mutex and swaps it in; readers fetch it through rules() and
 * call allows without the lock. Folders are resolved on disk outside the mutex, so a slow mount
 * does not block readers.
 */
#include "shell/asset_scope.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "shell/percent_decoding.h"

namespace shell {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAssetPrefix = "asset://localhost/";

// realpath(3): every link and "." / ".." resolved.
std::optional<fs::path> resolve(const fs::path& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return fs::path(buffer);
}

std::vector<fs::path> resolve_all(const std::vector<fs::path>& folders) {
  std::vector<fs::path> out;
  for (const auto& folder : folders)
    if (auto r = resolve(folder)) out.push_back(std::move(*r));
  return out;
}

}  // namespace

std::optional<std::string> asset_path_from_url(std::string_view url) {
  if (url.substr(0, kAssetPrefix.size()) != kAssetPrefix) return std::nullopt;
  std::string_view rest = url.substr(kAssetPrefix.size());
  // Cut before decoding, so an encoded "%3F" in a file name stays part of the name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto decoded = percent_decode(rest);
  if (!decoded || decoded->empty()) return std::nullopt;
  if (decoded->find('\0') != std::string::npos) return std::nullopt;
  // The prefix has used up the slash: "home/a.png" becomes "/home/a.png", while "%2Fhome%2Fa.png"
  // already decodes with one.
  if (decoded->front() != '/') decoded->insert(decoded->begin(), '/');
  return decoded;
}

bool path_is_within(const fs::path& path, const fs::path& root) {
  if (root.empty()) return false;
  auto p = path.begin();
  // Whole components are compared, not characters, so "/data/pics2" is not inside "/data/pics".
  // The root itself counts as within.
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator on the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool AssetScope::Rules::allows(const fs::path& normal_path) const {
  if (std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) { return path_is_within(normal_path, root); }))
    return true;
  return predicate && *predicate && (*predicate)(normal_path);
}

void AssetScope::add_root(const fs::path& folder) {
  fs::path normal = folder.lexically_normal();
  // Empty when the folder does not exist yet; it is then registered in its given form only, until
  // a later refresh_roots can resolve it.
  std::optional<fs::path> resolved = resolve(normal);
  std::lock_guard lock(mutex_);
  if (std::find(registered_.begin(), registered_.end(), normal) == registered_.end())
    registered_.push_back(std::move(normal));
  if (resolved && std::find(resolved_.begin(), resolved_.end(), *resolved) == resolved_.end())
    resolved_.push_back(std::move(*resolved));
  publish_locked();
}

void AssetScope::remove_root(const fs::path& folder) {
  fs::path normal = folder.lexically_normal();
  {
    // Its resolved form goes at once with the others'; they come back below.
    std::lock_guard lock(mutex_);
    registered_.erase(std::remove(registered_.begin(), registered_.end(), normal), registered_.end());
    resolved_.clear();
    publish_locked();
  }
  // Called after the block because it takes the mutex itself. Until it publishes, no root matches
  // by its resolved form alone.
  refresh_roots();
}

std::vector<fs::path> AssetScope::roots() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

void AssetScope::refresh_roots() {
  std::vector<fs::path> folders = roots();
  std::vector<fs::path> resolved = resolve_all(folders);
  std::lock_guard lock(mutex_);
  if (registered_ != folders) return;  // changed meanwhile; that change resolved its own
  resolved_ = std::move(resolved);
  publish_locked();
}

void AssetScope::set_predicate(Predicate predicate) {
  // An empty function becomes a null pointer, which allows treats as no predicate.
  auto shared = predicate ? std::make_shared<const Predicate>(std::move(predicate)) : nullptr;
  std::lock_guard lock(mutex_);
  predicate_ = std::move(shared);
  publish_locked();
}

std::shared_ptr<const AssetScope::Rules> AssetScope::rules() const {
  std::lock_guard lock(mutex_);
  return rules_;
}

void AssetScope::publish_locked() {
  // Call with mutex_ held. A published Rules is replaced and not edited, so a reader that holds an
  // older one keeps a consistent set.
  auto next = std::make_shared<Rules>();
  next->roots = registered_;
  for (const auto& r : resolved_)
    if (std::find(next->roots.begin(), next->roots.end(), r) == next->roots.end()) next->roots.push_back(r);
  next->predicate = predicate_;
  rules_ = std::move(next);
}

}  // namespace shell
