#include "library/library_file.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "base/json_util.h"
#include "base/read_file.h"

namespace library {

namespace {

using nlohmann::json;

const json* member(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool read_text(const json& object, const char* key, std::string& out) {
  const json* v = member(object, key);
  if (!v || !v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

// A whole number written without fraction or exponent, within [0, max].
template <class T>
bool read_unsigned(const json& object, const char* key, T& out) {
  const json* v = member(object, key);
  if (!v || !v->is_number_unsigned()) return false;
  const auto n = v->get<std::uint64_t>();
  if (n > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(n);
  return true;
}

bool read_signed64(const json& object, const char* key, std::int64_t& out) {
  const json* v = member(object, key);
  if (!v) return false;
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    out = v->get<std::int64_t>();
    return true;
  }
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(n);
    return true;
  }
  return false;
}

// The library writer puts a length that is not finite as null; reading it
// back keeps the item rather than losing the whole library over it.
bool read_duration(const json& object, const char* key, double& out) {
  const json* v = member(object, key);
  if (!v) return false;
  if (v->is_null()) {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (!v->is_number()) return false;
  out = v->get<double>();
  return true;
}

bool read_boolean(const json& object, const char* key, bool& out) {
  const json* v = member(object, key);
  if (!v || !v->is_boolean()) return false;
  out = v->get<bool>();
  return true;
}

bool read_exports(const json& object, std::vector<std::string>& out) {
  const json* v = member(object, "exports");
  if (!v) return true;
  if (!v->is_array()) return false;
  for (const json& path : *v) {
    if (!path.is_string()) return false;
    out.push_back(path.get<std::string>());
  }
  return true;
}

bool refuse_every_duplicate(const std::vector<std::string>&, const std::string&) { return true; }

}  // namespace

std::optional<RecordingItem> recording_item_from_value(const json& value) {
  if (!value.is_object()) return std::nullopt;
  RecordingItem item;
  const bool ok = read_text(value, "id", item.id) && read_text(value, "name", item.name) &&
                  read_text(value, "path", item.path) && read_text(value, "output", item.output) &&
                  read_signed64(value, "createdAt", item.created_at) &&
                  read_duration(value, "duration", item.duration) && read_unsigned(value, "width", item.width) &&
                  read_unsigned(value, "height", item.height) && read_unsigned(value, "fps", item.fps) &&
                  read_unsigned(value, "size", item.size) && read_text(value, "thumb", item.thumb) &&
                  read_boolean(value, "hasAudio", item.has_audio) && read_text(value, "codec", item.codec) &&
                  read_exports(value, item.exports);
  if (!ok) return std::nullopt;
  return item;
}

std::vector<RecordingItem> read_library_file(const std::filesystem::path& path) {
  const std::optional<std::string> text = base::read_whole_file(path);
  if (!text) return {};

  const auto value = base::parse_json_strict(*text, nullptr, refuse_every_duplicate);
  if (!value || !value->is_array()) return {};
  std::vector<RecordingItem> items;
  items.reserve(value->size());
  for (const json& element : *value) {
    auto item = recording_item_from_value(element);
    if (!item) return {};
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace library
