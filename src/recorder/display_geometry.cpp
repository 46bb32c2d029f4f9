/*
 * Reads display rectangles leniently from JSON and owns the process's one geometry cache, which
 * other code reaches only through its lock.
 */
#include "recorder/display_geometry.h"

namespace recorder {

namespace {

double number_or_zero(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

GeometryCache& geometry_cache() {
  // Created on first use; the language makes this initialization happen once even when threads
  // race for it.
  static GeometryCache* cache = new GeometryCache;  // never destroyed: used until the process ends
  return *cache;
}

}  // namespace

std::vector<DisplayGeometry> geometry_list_from_value(const nlohmann::json& value) {
  std::vector<DisplayGeometry> list;
  if (!value.is_array()) return list;
  for (const auto& element : value) {
    // An element that is not an object still adds this default entry, so the result has as many
    // entries as the array.
    DisplayGeometry g;
    if (element.is_object()) {
      const auto id = element.find("id");
      // A negative or fractional id leaves the default in place, whereas the coordinates below
      // accept both kinds of number.
      if (id != element.end() && id->is_number_unsigned()) g.id = static_cast<std::uint32_t>(id->get<std::uint64_t>());
      g.x = number_or_zero(element, "x");
      g.y = number_or_zero(element, "y");
      g.width = number_or_zero(element, "width");
      g.height = number_or_zero(element, "height");
    }
    list.push_back(g);
  }
  return list;
}

GeometryCache::Locked lock_geometry_cache() { return geometry_cache().lock(); }

}  // namespace recorder
