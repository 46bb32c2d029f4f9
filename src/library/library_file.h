#pragma once
// Reading library.json once at start-up. Any thread; touches nothing but the
// file it reads.
#include <filesystem>
#include <optional>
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
// for `hasAudio`; a list of texts for `exports`).
std::optional<RecordingItem> recording_item_from_value(const nlohmann::json& value);

// The items of the library file at `path`, in file order. The whole file must
// hold one JSON array (white space around it allowed) whose every element
// reads as a RecordingItem, with no key repeated inside an object. A missing
// or unreadable file, or any fault in it, gives an empty list; nothing is
// logged and the file is left as it is.
std::vector<RecordingItem> read_library_file(const std::filesystem::path& path);

}  // namespace library
