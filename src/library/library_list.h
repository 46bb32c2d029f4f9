#pragma once
// Small operations on the library's list, and the event that tells the pages
// to reload it.
//
// The list functions work on the RecordingLibrary the caller has locked
// (AppState.recordings): take the lock, call them, release it. They do no
// file work of their own except the stat calls of pruning and the saves.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "library/recording_library.h"

namespace state {
class App;
}

namespace library {

// Index of the first item whose id equals `id` byte for byte.
std::optional<std::size_t> find_recording_index(const std::vector<RecordingItem>& items, std::string_view id);
// A copy of that item, or nothing.
std::optional<RecordingItem> find_recording(const std::vector<RecordingItem>& items, std::string_view id);

// Takes the item at `index` (which must exist) out of the list.
RecordingItem remove_recording_at(std::vector<RecordingItem>& items, std::size_t index);

// Drops every item whose `output` and `path` are both missing (metadata not
// readable, links followed), refreshes `size` of the items whose `output`
// exists, saves the library only when an item was dropped, and answers a copy
// of the list.
std::vector<RecordingItem> prune_missing_recordings(RecordingLibrary& library);

// Finishing's step: removes every item with the new item's id, puts the item
// first and saves the library.
void put_recording_first(RecordingLibrary& library, RecordingItem item);

// Refreshes the asset scope (the files the list names) and sends
// `library://changed` (payload null) to every window; false when it could not
// be sent. Call it with no lock held.
bool emit_library_changed(const state::App& app);

}  // namespace library
