/*
 * Looks up, takes out and inserts items in a list the caller has locked, and checks the list
 * against the disk. The copying lookup builds on the index lookup, a linear scan. The two
 * functions that take the whole library edit it in memory first and save afterwards, so the file
 * receives the finished list.
 */
#include "library/library_list.h"

#include <sys/stat.h>

#include <algorithm>

#include "library/library_file.h"
#include "state/app.h"

namespace library {

namespace {

std::optional<std::uint64_t> file_length(const std::string& path) {
  struct stat st {};
  // An empty file still yields a value, 0, so it counts as present.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool exists(const std::string& path) { return file_length(path).has_value(); }

}  // namespace

std::optional<std::size_t> find_recording_index(const std::vector<RecordingItem>& items, std::string_view id) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].id == id) return i;
  }
  return std::nullopt;
}

std::optional<RecordingItem> find_recording(const std::vector<RecordingItem>& items, std::string_view id) {
  const auto index = find_recording_index(items, id);
  if (!index) return std::nullopt;
  return items[*index];
}

RecordingItem remove_recording_at(std::vector<RecordingItem>& items, std::size_t index) {
  // `at` throws on a bad index before anything changes; the move must precede the erase, which
  // shifts later items over this slot.
  RecordingItem item = std::move(items.at(index));
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  return item;
}

std::vector<RecordingItem> prune_missing_recordings(RecordingLibrary& library) {
  const std::size_t before = library.items.size();
  std::erase_if(library.items, [](RecordingItem& item) {
    if (const auto size = file_length(item.output)) {
      item.size = *size;
      return false;
    }
    // Reached only when `output` is gone: while `path` can be read, the item stays and keeps its
    // old size.
    return !exists(item.path);
  });
  if (library.items.size() != before) save_library(library);
  return library.items;
}

void put_recording_first(RecordingLibrary& library, RecordingItem item) {
  // Has to run before the insert, which empties `item` and adds an entry that this id test would
  // match.
  std::erase_if(library.items, [&](const RecordingItem& old) { return old.id == item.id; });
  library.items.insert(library.items.begin(), std::move(item));
  save_library(library);
}

bool emit_library_changed(const state::App& app) {
  app.refresh_asset_scope();  // the pages may load what the list names now
  return app.emit_to_windows("library://changed", "null");
}

}  // namespace library
