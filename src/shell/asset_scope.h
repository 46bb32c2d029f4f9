#pragma once
// Which local files the pages may load through asset://localhost/<path>.
//
// A request is judged twice: first its path, lexically normalised (no
// file-system work, so it may be asked on any thread at no cost), then the
// path of the file that was opened as the kernel resolved it (see
// asset_file.h). A file is served when that path lies inside a registered
// root folder (the data folder) or the predicate the core installs accepts
// it. Roots are kept as registered and as they were resolved on disk when
// registered or last refreshed, so a request never resolves them itself.
//
// Thread-safe: roots and the predicate may be changed from any thread while
// requests are judged on worker threads; a request judges against one
// snapshot (rules()), taken without any file-system work.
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
  // Receives a normalised absolute path (the requested one, later the opened
  // file's) and answers from what it already knows: it must do no
  // file-system work, and is called on worker threads.
  using Predicate = std::function<bool(const std::filesystem::path& path)>;

  // One snapshot of the scope. Immutable; any thread.
  struct Rules {
    std::vector<std::filesystem::path> roots;  // as registered and as resolved, normalised
    std::shared_ptr<const Predicate> predicate;
    // True when the normalised path lies inside a root or the predicate
    // accepts it.
    bool allows(const std::filesystem::path& normal_path) const;
  };

  // Registers the folder and resolves it on disk (on the calling thread).
  void add_root(const std::filesystem::path& folder);
  void remove_root(const std::filesystem::path& folder);
  // The roots as registered.
  std::vector<std::filesystem::path> roots() const;
  // Resolves every root on disk again (a folder created, moved or replaced by
  // a link since). File-system work: call off the main thread.
  void refresh_roots();
  void set_predicate(Predicate predicate);

  std::shared_ptr<const Rules> rules() const;

 private:
  void publish_locked();

  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> registered_;
  std::vector<std::filesystem::path> resolved_;  // may hold fewer: a missing folder has no resolved form
  std::shared_ptr<const Predicate> predicate_;
  std::shared_ptr<const Rules> rules_ = std::make_shared<const Rules>();
};

// True when `path` is `root` or lies below it, compared component by
// component on already normalised paths.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace shell
