#pragma once
// library.json: its strict reader, its byte-exact writer and the save.
//
// The reading functions touch nothing but the file they read and may run on
// any thread. `save_library` is called with the library mutex held (so two
// saves of one library never overlap); it may also be called on a library
// value that no other thread sees.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "library/recording_library.h"

namespace library {

// One element of library.json as a RecordingItem: an object carrying every
// key of the item except `exports` (absent means an empty list); other keys
// are ignored. Nothing when a key is missing or a value has the wrong type
// (text for text fields; whole numbers within the field's range for the
// integer fields, never a fraction or an exponent form; a number for
// `duration`, where null stands for a length that was not finite; a boolean
// for `hasAudio`; a list of texts for `exports`). `error` gets the reason.
std::optional<RecordingItem> recording_item_from_value(const nlohmann::json& value, std::string* error = nullptr);

// The whole text of a library file: one JSON array (white space around it
// allowed) whose every element reads as a RecordingItem, with no key repeated
// inside any object. Nothing, with the reason in `error`, on any fault.
std::optional<std::vector<RecordingItem>> parse_library_text(std::string_view text, std::string* error = nullptr);

// The items of the library file at `path`, in file order. A missing or
// unreadable file, or any fault in it, gives an empty list; nothing is
// logged and the file is left as it is.
std::vector<RecordingItem> read_library_file(const std::filesystem::path& path);

// The item's JSON object, keys in the file's order.
nlohmann::ordered_json recording_item_json(const RecordingItem& item);
// The same, compact (no white space): the form the pages receive.
std::string serialize_recording_item(const RecordingItem& item);

// The file's text for `items`: "[]" for none; otherwise the array pretty
// printed with two spaces per level, empty `exports` as [], floats in their
// shortest form with ".0" on whole numbers (null when not finite), and no
// line break at the end.
std::string library_file_text(const std::vector<RecordingItem>& items);

// library.json → library.json.tmp (every save writes it first) and
// library.json.bad (where an unreadable file is kept).
std::filesystem::path library_temp_path(const std::filesystem::path& path);
std::filesystem::path library_bad_path(const std::filesystem::path& path);

// Writes the list to `library.path`: creates its folder, writes the
// temporary file, flushes it and renames it over library.json, so the file
// on disk is always one whole list. The first save of a path in this process
// first moves a library.json that exists but does not read aside to
// library.json.bad (one warn line). A failure is logged at warn and otherwise
// dropped: the in-memory list keeps its changes.
void save_library(const RecordingLibrary& library);

}  // namespace library
