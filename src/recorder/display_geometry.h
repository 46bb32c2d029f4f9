#pragma once
// The capture helper's view of the displays (its display ids and bounds) and
// the process-wide cache of it, which spares a helper run for every display
// listing while the arrangement stays the same.
//
// The cache is shared by every thread. Lock it only to read or replace the
// whole list: never while the helper runs, never while the shell is asked,
// never together with AppState's display_cache.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

#include "state/app_state.h"

namespace recorder {

struct DisplayGeometry {
  std::uint32_t id = 0;  // the helper's display id
  double x = 0;          // bounds in global logical points, top-left origin
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const DisplayGeometry&) const = default;
};

// The helper's `displays` answer read leniently: nothing when it is not an
// array; otherwise one entry per element, in order, where `id` takes a
// non-negative integer (low 32 bits), the bounds any number, and anything
// else (an element that is not an object included) gives 0.
std::vector<DisplayGeometry> geometry_list_from_value(const nlohmann::json& value);

using GeometryCache = state::Guarded<std::vector<DisplayGeometry>>;

// Locks the cache; the guard reads the list or replaces it whole (only ever
// with a non-empty list).
GeometryCache::Locked lock_geometry_cache();

}  // namespace recorder
