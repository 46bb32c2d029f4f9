#pragma once
// What a finished export leaves in the library: its file in the `exports`
// list of the recording it was cut from.
#include <string>

#include "library/recording_library.h"

namespace state {
class App;
}

namespace library {

// Appends `output` to the exports of the item whose id is exactly
// `recording_id`, unless that exact text is already listed. False when no
// item has that id (nothing changes). Pure; the caller holds the library lock.
bool add_export(RecordingLibrary& library, const std::string& recording_id, const std::string& output);

// Called by an export job once its file is in place: under the library lock,
// add_export and, when the recording was found, library.json is saved
// (whether or not the list changed). An unknown id changes nothing and
// writes nothing; no event is sent. Takes no other lock; any thread but the
// main thread (it writes a file).
void record_export(const state::App& app, const std::string& recording_id, const std::string& output);

}  // namespace library
