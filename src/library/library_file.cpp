/*
 * Converts the recording list to and from its JSON file and protects whatever was on disk before
 * the first save. Reading is all or nothing: text is parsed strictly, then item by item, and one
 * bad item refuses the whole list. Saving builds the complete text, moves an unreadable old file
 * aside once per path in this process, and then replaces the file through a temporary one. The set
 * of paths already looked at is shared by the whole process behind its own mutex.
 */
#include "library/library_file.h"

#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>

#include "base/atomic_write.h"
#include "base/json_util.h"
#include "base/log.h"
#include "base/read_file.h"
#include "base/record_reader.h"
#include "base/utf8.h"

namespace library {

namespace {

using nlohmann::json;

constexpr std::string_view log_target = "qelvar_lib::library";

bool refuse_every_duplicate(const std::vector<std::string>&, const std::string&) { return true; }

// `exports` is the one list in an item and may be absent, which leaves `out` untouched. A null is
// present but not an array, so it is refused.
bool read_exports(const json& object, std::vector<std::string>& out, std::string& error) {
  const auto it = object.find("exports");
  if (it == object.end()) return true;
  if (!it->is_array()) {
    error = base::invalid_type_message(*it, "a sequence");
    return false;
  }
  for (const json& path : *it) {
    std::string text;
    if (!base::read_json_value(path, text, error)) return false;
    out.push_back(std::move(text));
  }
  return true;
}

std::string text_of(const std::filesystem::path& p) { return base::replace_invalid_utf8(p.string()); }

// Library files whose state on disk this process has looked at before its
// first save.
std::mutex& checked_mutex() {
  // A function-local static is built on first use, and C++ makes that initialisation thread-safe.
  static std::mutex mutex;
  return mutex;
}
std::set<std::filesystem::path>& checked_paths() {
  static std::set<std::filesystem::path> paths;
  return paths;
}

// Moves an existing library.json that does not read aside, once per path.
void keep_unreadable_file_once(const std::filesystem::path& path) {
  {
    std::lock_guard lock(checked_mutex());
    // The path is marked before the file is examined, so whatever the outcome, later saves skip
    // the reading and parsing.
    if (!checked_paths().insert(path).second) return;
  }
  int code = 0;
  const std::optional<std::string> text = base::read_whole_file(path, code);
  std::string reason;
  if (text) {
    // A file that parses is left in place for the save to replace.
    if (parse_library_text(*text, &reason)) return;
  } else {
    // No file yet means there is nothing to keep, so no warning is logged.
    if (code == ENOENT) return;
    reason = std::error_code(code, std::system_category()).message();
  }
  const std::filesystem::path bad = library_bad_path(path);
  // rename replaces an existing file at the target, so a path has at most one ".bad" file and it
  // holds the latest unreadable content.
  if (std::rename(path.c_str(), bad.c_str()) == 0) {
    base::log::warn(log_target, "媒体库文件无法读取，已另存为 {}：{}", text_of(bad), reason);
  } else {
    // Saved first, because building the message may change errno.
    const int err = errno;
    base::log::warn(log_target, "媒体库文件无法读取：{}（未能另存为 {}：{}）", reason, text_of(bad),
                    std::error_code(err, std::system_category()).message());
  }
}

}  // namespace

// Fields are filled as they are read, but the item is handed out only after finish() and the
// exports both succeed. A new field has to be added to the key list here, to the reads below and
// to recording_item_json.
std::optional<RecordingItem> recording_item_from_value(const json& value, std::string* error) {
  base::RecordReader reader(value, "RecordingItem",
                            {"id", "name", "path", "output", "createdAt", "duration", "width", "height", "fps", "size",
                             "thumb", "hasAudio", "codec", "exports"},
                            {});
  RecordingItem item;
  reader.required("id", item.id);
  reader.required("name", item.name);
  reader.required("path", item.path);
  reader.required("output", item.output);
  reader.required("createdAt", item.created_at);
  // The writer puts a length that is not finite as null; reading it back
  // keeps the item rather than losing the whole library over it.
  if (const auto d = value.is_object() ? value.find("duration") : value.end(); d != value.end() && d->is_null())
    item.duration = std::numeric_limits<double>::quiet_NaN();
  else
    reader.required("duration", item.duration);
  reader.required("width", item.width);
  reader.required("height", item.height);
  reader.required("fps", item.fps);
  reader.required("size", item.size);
  reader.required("thumb", item.thumb);
  reader.required("hasAudio", item.has_audio);
  reader.required("codec", item.codec);
  if (!reader.finish(error)) return std::nullopt;
  std::string exports_error;
  if (!read_exports(value, item.exports, exports_error)) {
    if (error) *error = exports_error;
    return std::nullopt;
  }
  return item;
}

// `error` may be null. On failure no partial list is returned, even if earlier items were good.
std::optional<std::vector<RecordingItem>> parse_library_text(std::string_view text, std::string* error) {
  const auto value = base::parse_json_strict(text, error, refuse_every_duplicate);
  if (!value) return std::nullopt;
  if (!value->is_array()) {
    if (error) *error = base::invalid_type_message(*value, "a sequence");
    return std::nullopt;
  }
  std::vector<RecordingItem> items;
  items.reserve(value->size());
  for (const json& element : *value) {
    auto item = recording_item_from_value(element, error);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
  }
  return items;
}

// A missing file, a read error and text that does not parse all give an empty list, without a
// message. The file is not touched here; the first save deals with it.
std::vector<RecordingItem> read_library_file(const std::filesystem::path& path) {
  const std::optional<std::string> text = base::read_whole_file(path);
  if (!text) return {};
  auto items = parse_library_text(*text);
  return items ? std::move(*items) : std::vector<RecordingItem>{};
}

// ordered_json keeps insertion order, so these assignments fix the key order both in the file and
// in the replies to the pages.
nlohmann::ordered_json recording_item_json(const RecordingItem& item) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["id"] = item.id;
  o["name"] = item.name;
  o["path"] = item.path;
  o["output"] = item.output;
  o["createdAt"] = item.created_at;
  o["duration"] = item.duration;
  o["width"] = item.width;
  o["height"] = item.height;
  o["fps"] = item.fps;
  o["size"] = item.size;
  o["thumb"] = item.thumb;
  o["hasAudio"] = item.has_audio;
  o["codec"] = item.codec;
  o["exports"] = item.exports;
  return o;
}

std::string serialize_recording_item(const RecordingItem& item) { return base::dump_json(recording_item_json(item)); }

std::string library_file_text(const std::vector<RecordingItem>& items) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const RecordingItem& item : items) array.push_back(recording_item_json(item));
  return base::dump_json(array, 2);
}

std::filesystem::path library_temp_path(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  // The extension is replaced, not appended: "library.json" becomes "library.json.tmp" in the same
  // folder.
  temp.replace_extension("json.tmp");
  return temp;
}

std::filesystem::path library_bad_path(const std::filesystem::path& path) {
  std::filesystem::path bad = path;
  bad.replace_extension("json.bad");
  return bad;
}

// Reads the list without locking, so the caller must hold the library lock or otherwise keep the
// items from changing. Failures are logged and not returned; the change then lives on in memory
// only.
void save_library(const RecordingLibrary& library) {
  const std::filesystem::path& path = library.path;
  if (path.has_parent_path()) {
    std::error_code ec;
    // The error is not examined: if the folder is still missing, the write below fails and is
    // logged.
    std::filesystem::create_directories(path.parent_path(), ec);
  }
  const std::string text = library_file_text(library.items);
  // This has to come before the replacement, which would otherwise overwrite the unreadable
  // content it is meant to keep.
  keep_unreadable_file_once(path);
  std::string error;
  if (!base::replace_file_atomically(path, library_temp_path(path), text, &error))
    base::log::warn(log_target, "保存媒体库失败：{}", error);
}

}  // namespace library
