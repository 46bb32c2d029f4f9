// Reading library.json at start: all or nothing, and the file left alone.
#include "library/library_file.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../base/temp_folder.h"

namespace {

// Builds library files from one complete item, reads them with read_library_file and checks the
// resulting list. item_with derives each variant by changing a single member, so a differing
// result can be traced to that member. A single bad entry empties the whole list, even when a good
// one stands before it.
const std::string full_item =
    R"({"id":"a1","name":"Ombrel 1","path":"/v/a.mp4","output":"/v/a.gif","createdAt":1700000000000,)"
    R"("duration":5.0,"width":1920,"height":1080,"fps":60,"size":123,"thumb":"/d/thumbs/a1.jpg",)"
    R"("hasAudio":true,"codec":"h264","exports":["/v/a-1.mp4","/v/a-2.mov"]})";

// The item above with one member replaced (or removed when `value` is empty).
std::string item_with(const std::string& key, const std::string& value) {
  // The ordered type keeps the members in their written order, so a variant differs from the item
  // only where intended.
  auto object = nlohmann::ordered_json::parse(full_item);
  // `value` is JSON text: "null" stores a null, while an empty string removes the member.
  if (value.empty())
    object.erase(key);
  else
    object[key] = nlohmann::ordered_json::parse(value);
  return object.dump();
}

TEST(LibraryFile, ReadsEveryFieldInFileOrder) {
  TempFolder dir;
  const std::string second = item_with("exports", "");  // no exports: an empty list
  write_file(dir / "library.json", "  [\n" + full_item + ",\n" + second + "\n]\n\n");
  const auto items = library::read_library_file(dir / "library.json");
  ASSERT_EQ(items.size(), 2u);
  // Values follow the struct's field order, and one comparison then covers them all.
  const library::RecordingItem expected{"a1", "Ombrel 1", "/v/a.mp4", "/v/a.gif", 1700000000000, 5.0, 1920, 1080, 60,
                                        123, "/d/thumbs/a1.jpg", true, "h264", {"/v/a-1.mp4", "/v/a-2.mov"}};
  EXPECT_EQ(items[0], expected);
  EXPECT_TRUE(items[1].exports.empty());
  EXPECT_TRUE(library::read_library_file(dir / "missing.json").empty());
}

TEST(LibraryFile, AnyFaultGivesAnEmptyListAndLeavesTheFileAlone) {
  struct Case {
    std::string text;
    std::size_t items;
  };
  // The numbers probe the edges of each field: size takes 2^64-1, fps refuses 4294967296 (2^32),
  // and createdAt refuses 9223372036854775808 (2^63) but takes -5. Width refuses even 1.0, though
  // duration takes 7. In the duplicate case substr(1) drops the opening brace, giving
  // {"id":"a","id":"a1",...}.
  const std::vector<Case> cases = {
      {"[]", 0},
      {"[" + item_with("extra", "{\"x\":1}") + "]", 1},      // unknown keys are ignored
      {"[" + item_with("createdAt", "-5") + "]", 1},         // signed
      {"[" + item_with("duration", "7") + "]", 1},           // a whole number is a float too
      {"[" + item_with("size", "18446744073709551615") + "]", 1},
      {"{}", 0},
      {"", 0},
      {"[" + full_item + "] x", 0},
      {"[" + full_item + "] []", 0},
      {"[" + full_item + ",]", 0},
      {"[" + full_item, 0},
      {"[" + full_item + ", 3]", 0},
      {"[" + item_with("thumb", "") + "]", 0},
      {"[" + item_with("id", "null") + "]", 0},
      {"[" + item_with("width", "-1") + "]", 0},
      {"[" + item_with("width", "1.5") + "]", 0},
      {"[" + item_with("width", "1.0") + "]", 0},
      {"[" + item_with("fps", "4294967296") + "]", 0},
      {"[" + item_with("createdAt", "9223372036854775808") + "]", 0},
      {"[" + item_with("hasAudio", "1") + "]", 0},
      {"[" + item_with("exports", "[\"a\", 1]") + "]", 0},
      {"[" + item_with("exports", "null") + "]", 0},
      {"[{\"id\":\"a\"," + full_item.substr(1) + "]", 0},  // "id" twice
      {"[\"\xff\"]", 0},
  };
  TempFolder dir;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto file = dir / ("library-" + std::to_string(i) + ".json");
    write_file(file, cases[i].text);
    // Taken after the test's own write. Comparing it later also catches a reader that writes the
    // same bytes back, which the text comparison would miss.
    const auto before = std::filesystem::last_write_time(file);
    EXPECT_EQ(library::read_library_file(file).size(), cases[i].items) << i << ": " << cases[i].text;
    EXPECT_EQ(read_file(file), cases[i].text) << i;
    EXPECT_EQ(std::filesystem::last_write_time(file), before) << i;
  }
}

// JSON has no NaN, and nlohmann::json writes one as null. Reading null back as NaN for this field
// keeps such an item from emptying the whole list.
TEST(LibraryFile, ALengthWrittenAsNullReadsBackAsNotFinite) {
  TempFolder dir;
  write_file(dir / "library.json", "[" + item_with("duration", "null") + "]");
  const auto items = library::read_library_file(dir / "library.json");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(std::isnan(items[0].duration));
}

}  // namespace
