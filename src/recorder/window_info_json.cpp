/*
 * Converts window records between JSON and WindowInfo. For reading, window_list_from_value() hands
 * each element to window_from_value(), which checks presence and type before it converts anything;
 * one bad window rejects the whole list. Writing goes the other way with a fixed key order.
 */
#include "recorder/window_info_json.h"

#include <cstdint>
#include <limits>

namespace recorder {

namespace {

std::optional<WindowInfo> window_from_value(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  // Uses find() because operator[] on a const object is undefined for a missing key.
  auto get = [&v](const char* key) -> const nlohmann::json* {
    const auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  };
  const auto* id = get("id");
  const auto* x = get("x");
  const auto* y = get("y");
  const auto* width = get("width");
  const auto* height = get("height");
  const auto* title = get("title");
  const auto* app = get("app");
  // Compared in 64 bits before narrowing: 4294967296 would otherwise turn into id 0.
  if (!id || !id->is_number_unsigned() || id->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  for (const auto* n : {x, y, width, height})
    if (!n || !n->is_number()) return std::nullopt;
  if (!title || !title->is_string() || !app || !app->is_string()) return std::nullopt;
  // Filled by position, so the order here must follow the fields of WindowInfo.
  return WindowInfo{static_cast<std::uint32_t>(id->get<std::uint64_t>()),
                    x->get<double>(),
                    y->get<double>(),
                    width->get<double>(),
                    height->get<double>(),
                    title->get<std::string>(),
                    app->get<std::string>()};
}

}  // namespace

std::optional<std::vector<WindowInfo>> window_list_from_value(const nlohmann::json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<WindowInfo> list;
  list.reserve(value.size());
  for (const auto& element : value) {
    auto window = window_from_value(element);
    if (!window) return std::nullopt;
    list.push_back(std::move(*window));
  }
  return list;
}

nlohmann::ordered_json serialize_window(const WindowInfo& w) {
  // ordered_json keeps insertion order, so the order of these assignments is the order in the
  // output.
  nlohmann::ordered_json j;
  j["id"] = w.id;
  j["x"] = w.x;
  j["y"] = w.y;
  j["width"] = w.width;
  j["height"] = w.height;
  j["title"] = w.title;
  j["app"] = w.app;
  return j;
}

nlohmann::ordered_json serialize_window_list(const std::vector<WindowInfo>& windows) {
  // Starts as an array so that no windows gives [] and not null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const WindowInfo& w : windows) list.push_back(serialize_window(w));
  return list;
}

}  // namespace recorder
