#include "shell/asset_scope.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "shell/percent_decoding.h"

namespace shell {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAssetPrefix = "asset://localhost/";

// realpath(3): every link and "." / ".." resolved; errno set on failure.
std::optional<fs::path> resolve(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return fs::path(buffer);
}

}  // namespace

std::optional<std::string> asset_path_from_url(std::string_view url) {
  if (url.substr(0, kAssetPrefix.size()) != kAssetPrefix) return std::nullopt;
  std::string_view rest = url.substr(kAssetPrefix.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto decoded = percent_decode(rest);
  if (!decoded || decoded->empty()) return std::nullopt;
  if (decoded->find('\0') != std::string::npos) return std::nullopt;
  if (decoded->front() != '/') decoded->insert(decoded->begin(), '/');
  return decoded;
}

bool path_is_within(const fs::path& path, const fs::path& root) {
  if (root.empty()) return false;
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator on the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

void AssetScope::add_root(const fs::path& folder) {
  fs::path normal = folder.lexically_normal();
  std::lock_guard lock(mutex_);
  if (std::find(roots_.begin(), roots_.end(), normal) == roots_.end()) roots_.push_back(std::move(normal));
}

void AssetScope::remove_root(const fs::path& folder) {
  fs::path normal = folder.lexically_normal();
  std::lock_guard lock(mutex_);
  roots_.erase(std::remove(roots_.begin(), roots_.end(), normal), roots_.end());
}

std::vector<fs::path> AssetScope::roots() const {
  std::lock_guard lock(mutex_);
  return roots_;
}

void AssetScope::set_predicate(Predicate predicate) {
  auto shared = predicate ? std::make_shared<const Predicate>(std::move(predicate)) : nullptr;
  std::lock_guard lock(mutex_);
  predicate_ = std::move(shared);
}

AssetScope::Decision AssetScope::check(const std::string& path) const {
  Decision d;
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    d.status = 400;
    return d;
  }
  std::vector<fs::path> roots;
  std::shared_ptr<const Predicate> predicate;
  {
    std::lock_guard lock(mutex_);
    roots = roots_;
    predicate = predicate_;
  }
  // The roots as they are on disk now: a folder may be created, moved or
  // replaced by a link after it was registered.
  std::vector<fs::path> resolved_roots;
  for (const auto& root : roots)
    if (auto r = resolve(root.string())) resolved_roots.push_back(std::move(*r));
  auto inside_roots = [&](const fs::path& p) {
    return std::any_of(resolved_roots.begin(), resolved_roots.end(),
                       [&](const fs::path& root) { return path_is_within(p, root); });
  };

  auto file = resolve(path);
  if (!file) {
    // Missing inside the scope is "not found"; outside it nothing is told.
    bool missing = errno == ENOENT || errno == ENOTDIR;
    d.status = missing && inside_roots(fs::path(path).lexically_normal()) ? 404 : 403;
    return d;
  }
  bool allowed = inside_roots(*file);
  struct stat st {};
  bool regular = ::stat(file->c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (!allowed && regular && predicate && *predicate) allowed = (*predicate)(*file);
  if (!allowed) {
    d.status = 403;
    return d;
  }
  if (!regular) {
    d.status = 404;
    return d;
  }
  d.status = 200;
  d.file = std::move(*file);
  d.size = static_cast<std::uint64_t>(st.st_size);
  return d;
}

}  // namespace shell
