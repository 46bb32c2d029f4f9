/*
 * Builds the shared state from what set-up loaded and saves its settings on request.
 */
#include "state/app_state.h"

#include "base/log.h"
#include "state/settings_file.h"

namespace state {

// Members initialise in declaration order, so data_dir is ready when the library path is joined
// from it.
AppState::AppState(std::filesystem::path settings_file, std::filesystem::path data_folder, Settings settings,
                   std::vector<library::RecordingItem> items)
    : settings_path(std::move(settings_file)),
      data_dir(std::move(data_folder)),
      user_settings(std::move(settings)),
      recordings(library::RecordingLibrary{data_dir / "library.json", std::move(items)}) {}

void persist_settings(const AppState& state) {
  std::string error;
  // Passes a copying function rather than a copy, so the save decides when the record is read.
  const bool saved = save_settings_snapshot(
      [&state] { return clone_settings(*state.user_settings.read()); }, state.settings_path, &error);
  if (!saved) base::log::error("qelvar_lib::state", "保存设置失败: {}", error);
}

}  // namespace state
