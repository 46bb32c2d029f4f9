#pragma once
// Which local files the pages may load through asset://localhost/<path>.
//
// Only regular files are served, and only those inside a registered root
// folder (the data, recording and screenshot folders) or accepted by the
// predicate the core installs. Symbolic links and ".." are resolved before the
// containment test, so a link inside a root that points outside it is refused.
//
// Thread-safe: roots and the predicate may be changed from any thread while
// the shell checks requests on the main thread. The predicate is called
// without any lock of this class held.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The file path named by an asset URL: "asset://localhost/" followed by the
// percent-encoded path (query and fragment ignored; a path without its leading
// "/" gets one). Nothing when the URL is not of that form or does not decode,
// or when the path holds a NUL byte.
std::optional<std::string> asset_path_from_url(std::string_view url);

class AssetScope {
 public:
  // Receives the resolved path of an existing regular file.
  using Predicate = std::function<bool(const std::filesystem::path& resolved)>;

  struct Decision {
    int status = 404;               // 200 (serve `file`), 400, 403 or 404
    std::filesystem::path file;     // the resolved file, when status is 200
    std::uint64_t size = 0;         // its size in bytes, when status is 200
  };

  void add_root(const std::filesystem::path& folder);
  void remove_root(const std::filesystem::path& folder);
  std::vector<std::filesystem::path> roots() const;
  void set_predicate(Predicate predicate);

  // `path` must be absolute. 400: not absolute; 404: missing, or not a regular
  // file, inside the scope; 403: anything outside the scope (whether it exists
  // or not) or unreadable.
  Decision check(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> roots_;
  std::shared_ptr<const Predicate> predicate_;
};

// True when `path` is `root` or lies below it, compared component by
// component on already normalised paths.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace shell
