/*
 * Adds the path of a finished export to its recording and saves the library.
 */
#include "library/record_export.h"

#include <algorithm>

#include "library/library_file.h"
#include "state/app.h"
#include "state/app_state.h"

namespace library {

bool add_export(RecordingLibrary& library, const std::string& recording_id, const std::string& output) {
  const auto item = std::find_if(library.items.begin(), library.items.end(),
                                 [&](const RecordingItem& i) { return i.id == recording_id; });
  if (item == library.items.end()) return false;
  if (std::find(item->exports.begin(), item->exports.end(), output) == item->exports.end())
    item->exports.push_back(output);
  return true;
}

void record_export(const state::App& app, const std::string& recording_id, const std::string& output) {
  // One lock spans the lookup, the change and the save, so no other holder of it can alter the
  // list between them or start an overlapping save.
  auto library = app.state().recordings.lock();
  if (!add_export(*library, recording_id, output)) return;
  save_library(*library);
}

}  // namespace library
