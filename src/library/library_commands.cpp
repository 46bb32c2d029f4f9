/*
 * Answers the page's requests about recordings by combining the shared, mutex-guarded list with
 * work on the files it names. Commands copy what they need under the lock, release it and then
 * touch the disk, so an item may change or vanish in between and has to be looked up again before
 * it is written. Changes to the list are saved while the lock is still held, and deleting or
 * renaming tells the pages only after it is released.
 */
#include "library/library_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "base/file_names.h"
#include "base/utf8.h"
#include "library/file_disposal.h"
#include "library/library_file.h"
#include "library/library_list.h"
#include "library/recording_name.h"
#include "shell/shell.h"
#include "state/app_state.h"

namespace library {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view no_such_recording = "记录不存在";
constexpr std::string_view empty_name = "名称不能为空";
constexpr std::string_view rename_refused = "同名文件已存在或无法重命名";
constexpr std::string_view copy_failed = "复制失败";

std::string text_of(const fs::path& p) { return base::replace_invalid_utf8(p.string()); }

// The result is a copy, so it stays usable after the lock ends but may be out of date by then.
std::optional<RecordingItem> lookup(state::AppState& state, std::string_view id) {
  auto library = state.recordings.lock();
  return find_recording(library->items, id);
}

// The thumbnail is removed only when it is a file directly inside the data
// folder's `thumbs` folder: a library file edited by hand cannot make the
// delete reach anything else.
void remove_thumbnail(const fs::path& data_dir, const std::string& thumb) {
  if (thumb.empty()) return;
  std::error_code ec;
  // Resolving links and ".." on both sides lets two spellings of the same folder compare equal.
  const fs::path thumbs = fs::weakly_canonical(data_dir / "thumbs", ec);
  if (ec) return;
  const fs::path file(thumb);
  if (!file.is_absolute() || !file.has_filename()) return;
  // Only the parent is resolved. The last component stays as written, so a link placed in `thumbs`
  // is seen as a link by lstat below and is left alone.
  const fs::path folder = fs::weakly_canonical(file.parent_path(), ec);
  if (ec || folder != thumbs) return;
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  ::unlink(file.c_str());
}

}  // namespace

shell::IpcAnswer list_recordings_command(const commands::CommandContext& ctx) {
  std::vector<RecordingItem> items;
  bool dropped;
  {
    auto library = ctx.app->state().recordings.lock();
    const std::size_t before = library->items.size();
    // Pruning changes the shared list and hands back what remains, so a smaller count than before
    // means that items were dropped.
    items = prune_missing_recordings(*library);
    dropped = items.size() != before;
  }
  // The files of dropped items are gone; the scope forgets them too.
  if (dropped) ctx.app->refresh_asset_scope();
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const RecordingItem& item : items) array.push_back(recording_item_json(item));
  return commands::reply_value(array);
}

shell::IpcAnswer get_recording_command(const commands::CommandContext& ctx, std::string id) {
  const auto item = lookup(ctx.app->state(), id);
  // An unknown id is answered with null here, while the commands that act on a recording reject
  // it.
  return item ? commands::reply_value(recording_item_json(*item)) : commands::reply_null();
}

shell::IpcAnswer delete_recording_command(const commands::CommandContext& ctx, std::string id, bool delete_file) {
  state::AppState& state = ctx.app->state();
  RecordingItem item;
  {
    auto library = state.recordings.lock();
    const auto index = find_recording_index(library->items, id);
    if (!index) return shell::IpcAnswer::reject(std::string(no_such_recording));
    // The index is valid only while the lock is held, so finding and removing share one block. The
    // removed item is kept because its paths are needed below.
    item = remove_recording_at(library->items, *index);
    // The list is saved before any file goes: an interruption after this leaves a stray file, not
    // an entry whose file was deleted.
    save_library(*library);
  }
  if (delete_file) {
    // Only the files the item names; `output` and `path` are one file for an
    // MP4 recording, and an export may be listed once only.
    std::vector<std::string> candidates{item.output, item.path};
    candidates.insert(candidates.end(), item.exports.begin(), item.exports.end());
    // unique drops only equal neighbours, so the list is sorted first. With output and path both
    // "/v/a.mp4" and one export "/v/b.gif", two candidates remain of three.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const std::string& candidate : candidates) {
      // The result is not used: the item has already left the list, and a file that cannot be
      // removed does not fail the command.
      if (!candidate.empty()) trash_or_delete(fs::path(candidate));
    }
  }
  remove_thumbnail(state.data_dir, item.thumb);
  emit_library_changed(*ctx.app);
  return commands::reply_null();
}

shell::IpcAnswer rename_recording_command(const commands::CommandContext& ctx, std::string id, std::string name) {
  state::AppState& state = ctx.app->state();
  const auto item = lookup(state, id);
  if (!item) return shell::IpcAnswer::reject(std::string(no_such_recording));
  const std::string clean = base::sanitize_file_name(name);
  if (clean.empty()) return shell::IpcAnswer::reject(std::string(empty_name));

  const fs::path old_output(item->output);
  // The new path is built from the old folder and extension, so an output lacking either is
  // refused before the disk is touched.
  if (!old_output.has_extension() || !old_output.has_parent_path() || !old_output.has_filename())
    return shell::IpcAnswer::reject(std::string(rename_refused));
  // extension() includes the dot: "/v/a.mp4" renamed to "Trip" gives "/v/Trip.mp4".
  const fs::path new_output = old_output.parent_path() / (clean + old_output.extension().string());
  std::string new_output_text = item->output;
  // An unchanged name skips the rename, which would find the file itself at the target and answer
  // EEXIST. The item is still updated and saved.
  if (new_output != old_output) {
    if (rename_no_replace(old_output, new_output) != 0) return shell::IpcAnswer::reject(std::string(rename_refused));
    new_output_text = text_of(new_output);
  }
  // True for a recording kept as an MP4, where both fields name one file. For a GIF, `path` names
  // the separate MP4, which is not renamed and must keep its entry.
  const bool path_follows = item->path == item->output;

  RecordingItem updated;
  {
    auto library = state.recordings.lock();
    // The lock was free during the rename, so the earlier position cannot be relied on and the
    // item may have been deleted.
    const auto index = find_recording_index(library->items, id);
    if (!index) return shell::IpcAnswer::reject(std::string(no_such_recording));
    RecordingItem& current = library->items[*index];
    current.name = clean;
    if (path_follows) current.path = new_output_text;
    current.output = new_output_text;
    updated = current;
    save_library(*library);
  }
  emit_library_changed(*ctx.app);
  return commands::reply_value(recording_item_json(updated));
}

shell::IpcAnswer copy_file_command(const commands::CommandContext& ctx, std::string path) {
  // A C string ends at its first NUL, so a path containing one could end up naming a different,
  // shorter path.
  if (path.find('\0') != std::string::npos) return shell::IpcAnswer::reject(std::string(copy_failed));
  shell::Shell* desktop = ctx.app->shell();
  if (!desktop) return shell::IpcAnswer::reject(std::string(copy_failed));
  if (!desktop->clipboard().write_file_reference(std::move(path), std::chrono::seconds(2)))
    return shell::IpcAnswer::reject(std::string(copy_failed));
  return commands::reply_null();
}

shell::IpcAnswer suggest_export_path_command(const commands::CommandContext& ctx, std::string id, std::string format,
                                             std::optional<std::string> suffix) {
  state::AppState& state = ctx.app->state();
  const auto item = lookup(state, id);
  if (!item) return shell::IpcAnswer::reject(std::string(no_such_recording));

  const fs::path output(item->output);
  fs::path folder = output.parent_path();
  // Without a usable folder in the output the recording folder from the settings is used. A bare
  // "clip.mp4" has an empty parent and lands here; "/v/clip.mp4" suggests a file in "/v".
  if (item->output.empty() || folder.empty() || output == output.root_path()) {
    std::string save_dir;
    {
      auto settings = state.user_settings.read();
      // Copied so that the settings lock is released before the folder is worked out.
      save_dir = settings->save_dir;
    }
    folder = recording_dir(save_dir);
  }
  std::string stem = item->name;
  // A name "Demo" with the suffix "cut" gives "Demo cut"; an absent or empty suffix adds no space.
  if (suffix && !suffix->empty()) stem += " " + *suffix;
  // Neither part may carry a folder step or a control character into the name.
  std::string clean_stem = base::sanitize_file_name(stem);
  // The stem can be empty after cleaning, which would leave a name made of the extension alone.
  if (clean_stem.empty()) clean_stem = fallback_recording_name;
  const std::string extension = base::sanitize_file_name(format);
  return commands::reply_value(nlohmann::json(text_of(base::unique_output_path(folder, clean_stem, extension))));
}

}  // namespace library
