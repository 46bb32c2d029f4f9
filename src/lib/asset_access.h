#pragma once
// Which local files the pages may load through the asset scheme: everything
// inside the data folder (a root of the asset scope), and what
// `asset_access_allowed` accepts — files inside the current recording folder
// (saveDir) or screenshot folder (shotDir), and the files the library names
// (a recording's path, output or thumbnail).
//
// The folders and the library are read afresh for every request, so a
// changed folder or a new recording applies at once. Any thread; takes the
// settings read lock and the library lock one after the other, never both,
// and neither while the files are resolved.
#include <filesystem>
#include <memory>

#include "shell/asset_scope.h"
#include "state/app_state.h"

namespace lib {

// True when `resolved` (an existing file, every link already resolved) lies
// inside saveDir or shotDir as they are on disk now, or is the file a library
// entry names.
bool asset_access_allowed(state::AppState& state, const std::filesystem::path& resolved);

// Registers the data folder as a root of `scope` and installs the predicate
// above. The predicate holds `state` weakly and refuses everything once it is
// gone.
void open_asset_scope(shell::AssetScope& scope, const std::shared_ptr<state::AppState>& state);

}  // namespace lib
