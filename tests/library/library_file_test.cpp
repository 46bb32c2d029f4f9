// library.json: the strict reader, the byte-exact writer, the save with its
// kept-aside unreadable file, pruning, and a save killed at any moment.
#include "library/library_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "../base/temp_folder.h"
#include "library/library_list.h"

namespace {

// The values are given by position, so a field added or moved in RecordingItem shifts them. Path
// and output differ, as they do for a GIF recording.
library::RecordingItem sample_item(const std::string& id) {
  return library::RecordingItem{id,       "录屏 2025-03-07 14.05.09", "/v/" + id + ".mp4", "/v/" + id + ".gif",
                                1741356309000, 5.0, 1920, 1080, 60, 123456, "/d/thumbs/" + id + ".jpg", true,
                                "h264", {}};
}

TEST(LibraryWriter, WritesTheFileFormByteForByte) {
  // An empty list is just the two brackets, with no line break.
  EXPECT_EQ(library::library_file_text({}), "[]");

  auto first = sample_item("a1");
  // One name has characters outside ASCII, which stay as they are, and the other has quotes, which
  // must be escaped.
  first.exports = {"/v/a 剪辑.mp4", "/v/\"q\".mov"};
  auto second = sample_item("b2");
  // The second item covers the other forms: a real fraction, false, an empty string, a negative
  // time and an empty export list.
  second.duration = 2.5;
  second.has_audio = false;
  second.thumb = "";
  second.created_at = -1;
  // The text pins the key order, the indent of two spaces, 5.0 with its fraction, an empty list on
  // one line and no line break at the end. Any change to the writer that alters one of these fails
  // here.
  const std::string expected =
      "[\n"
      "  {\n"
      "    \"id\": \"a1\",\n"
      "    \"name\": \"录屏 2025-03-07 14.05.09\",\n"
      "    \"path\": \"/v/a1.mp4\",\n"
      "    \"output\": \"/v/a1.gif\",\n"
      "    \"createdAt\": 1741356309000,\n"
      "    \"duration\": 5.0,\n"
      "    \"width\": 1920,\n"
      "    \"height\": 1080,\n"
      "    \"fps\": 60,\n"
      "    \"size\": 123456,\n"
      "    \"thumb\": \"/d/thumbs/a1.jpg\",\n"
      "    \"hasAudio\": true,\n"
      "    \"codec\": \"h264\",\n"
      "    \"exports\": [\n"
      "      \"/v/a 剪辑.mp4\",\n"
      "      \"/v/\\\"q\\\".mov\"\n"
      "    ]\n"
      "  },\n"
      "  {\n"
      "    \"id\": \"b2\",\n"
      "    \"name\": \"录屏 2025-03-07 14.05.09\",\n"
      "    \"path\": \"/v/b2.mp4\",\n"
      "    \"output\": \"/v/b2.gif\",\n"
      "    \"createdAt\": -1,\n"
      "    \"duration\": 2.5,\n"
      "    \"width\": 1920,\n"
      "    \"height\": 1080,\n"
      "    \"fps\": 60,\n"
      "    \"size\": 123456,\n"
      "    \"thumb\": \"\",\n"
      "    \"hasAudio\": false,\n"
      "    \"codec\": \"h264\",\n"
      "    \"exports\": []\n"
      "  }\n"
      "]";
  EXPECT_EQ(library::library_file_text({first, second}), expected);

  // What was written reads back as the same items and writes the same bytes.
  const auto back = library::parse_library_text(expected);
  // Stops the test before the result is dereferenced if the text was refused.
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<library::RecordingItem>{first, second}));
  EXPECT_EQ(library::library_file_text(*back), expected);

  // The single-item form has the same key order but no spaces or line breaks.
  EXPECT_TRUE(library::serialize_recording_item(second).starts_with(R"({"id":"b2","name":"录屏 2025-03-07 14.05.09","path")"));
}

TEST(LibraryWriter, FloatsKeepTheirShortestFormAndNonFiniteIsNull) {
  auto item = sample_item("x");
  // A whole number keeps its fraction, so 60.0 does not turn into 60. Infinity has no JSON form
  // and is written as null.
  for (const auto& [value, text] : std::vector<std::pair<double, std::string>>{
           {0.1, "0.1"}, {60.0, "60.0"}, {1e21, "1e+21"}, {std::numeric_limits<double>::infinity(), "null"}}) {
    item.duration = value;
    const std::string compact = library::serialize_recording_item(item);
    // The comma after the number makes the match exact. Without it, 0.1 would also be found in a
    // longer form such as 0.10000000000000001.
    EXPECT_NE(compact.find("\"duration\":" + text + ","), std::string::npos) << compact;
  }
  // A null length reads back (as not a number) rather than losing the library.
  item.duration = std::numeric_limits<double>::quiet_NaN();
  const auto back = library::parse_library_text(library::library_file_text({item}));
  ASSERT_TRUE(back);
  // NaN is not equal to itself, so comparing the items would fail even after a correct round trip.
  EXPECT_TRUE(std::isnan((*back)[0].duration));
}

// The item's compact form with one member replaced (or dropped when `value`
// is empty).
std::string item_with(const std::string& key, const std::string& value) {
  // The ordered object keeps the writer's key order. Only the chosen member changes, and a new key
  // such as extra lands at the end.
  std::string text = library::serialize_recording_item(sample_item("a1"));
  auto object = nlohmann::ordered_json::parse(text);
  if (value.empty())
    object.erase(key);
  else
    object[key] = nlohmann::ordered_json::parse(value);
  // The value has been parsed and is written anew, so its spelling can change: 1e3 is held as a
  // float and reaches the reader as 1000.0. Strings given as value need their own JSON quotes.
  return object.dump();
}

TEST(LibraryReader, RefusesWhatThePartRefusesAndKeepsWhatItAllows) {
  const std::string good = item_with("exports", "[\"/v/e.mp4\"]");
  struct Case {
    std::string text;
    bool readable;
  };
  // The limits sit right at the edge. The size 18446744073709551615 is the largest unsigned 64-bit
  // number and is read, while 4294967296 is one past 32 bits and 9223372036854775808 one past a
  // signed 64-bit time. For a repeated key the closing brace is cut off and text is appended,
  // because a JSON object built in memory holds a key once. The case starting with \xEF\xBB\xBF
  // has a byte order mark, which is refused too.
  const std::vector<Case> cases = {
      {"[" + good + "]", true},
      {" \n[" + item_with("exports", "") + "]\n ", true},        // exports may be missing
      {"[" + item_with("extra", "{\"a\":[1,2]}") + "]", true},   // unknown keys ignored
      {"[" + item_with("duration", "7") + "]", true},            // an integer is a float too
      {"[" + item_with("createdAt", "-5") + "]", true},
      {"[" + item_with("size", "18446744073709551615") + "]", true},
      {"[" + item_with("width", "-1") + "]", false},
      {"[" + item_with("width", "1.5") + "]", false},
      {"[" + item_with("width", "1e3") + "]", false},             // not a JSON integer
      {"[" + item_with("fps", "1.0") + "]", false},
      {"[" + item_with("height", "4294967296") + "]", false},     // past 32 bits
      {"[" + item_with("createdAt", "9223372036854775808") + "]", false},
      {"[" + item_with("thumb", "") + "]", false},                // any key but exports is required
      {"[" + item_with("codec", "") + "]", false},
      {"[" + item_with("name", "null") + "]", false},
      {"[" + item_with("hasAudio", "1") + "]", false},
      {"[" + item_with("exports", "[1]") + "]", false},
      {"[" + item_with("exports", "\"/v/e.mp4\"") + "]", false},
      {"[" + good.substr(0, good.size() - 1) + ",\"id\":\"again\"}]", false},  // a repeated key
      {"[" + good.substr(0, good.size() - 1) + ",\"extra\":{\"a\":1,\"a\":2}}]", false},  // below, too
      {"[" + good + "] x", false},
      {"[" + good + "][]", false},
      {"[" + good + ",]", false},
      {"{}", false},
      {"", false},
      {"\xEF\xBB\xBF[]", false},
      {"[\"a\"]", false},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto items = library::parse_library_text(c.text, &error);
    EXPECT_EQ(items.has_value(), c.readable) << c.text << " → " << error;
    // A refusal must also give a reason, so that an unreadable library can be explained.
    if (!c.readable) {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(LibrarySave, ReplacesTheFileAndKeepsAnUnreadableOneAsideOnce) {
  TempFolder dir;
  const auto path = dir / "data" / "library.json";
  write_file(path, "[{\"broken\":");
  library::RecordingLibrary lib{path, {}};
  // An unreadable file gives an empty list and no exception.
  EXPECT_TRUE(library::read_library_file(path).empty());
  EXPECT_EQ(read_file(path), "[{\"broken\":");  // reading leaves it alone

  lib.items.push_back(sample_item("a1"));
  // The save finds that the existing file cannot be read and keeps its bytes as library.json.bad
  // before the new list takes its place. Without that step the user's damaged list would be lost.
  library::save_library(lib);
  EXPECT_EQ(read_file(path), library::library_file_text(lib.items));
  EXPECT_EQ(read_file(dir / "data" / "library.json.bad"), "[{\"broken\":");
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "library.json.tmp"));

  // Later saves replace without touching the kept copy again.
  write_file(path, "garbage");
  lib.items.clear();
  library::save_library(lib);
  EXPECT_EQ(read_file(path), "[]");
  // The second unreadable file, "garbage", does not replace the first kept copy.
  EXPECT_EQ(read_file(dir / "data" / "library.json.bad"), "[{\"broken\":");
}

TEST(LibrarySave, CreatesItsFolderAndAFailureKeepsTheOldFile) {
  TempFolder dir;
  // Neither a nor b exists yet, so the save has to create both levels.
  library::RecordingLibrary lib{dir / "a" / "b" / "library.json", {sample_item("a1")}};
  library::save_library(lib);
  EXPECT_EQ(library::read_library_file(lib.path), lib.items);

  // A folder in the way of the temporary file: the save fails quietly.
  std::filesystem::create_directories(dir / "a" / "b" / "library.json.tmp" / "x");
  // The folder standing at the temporary name is not empty, so it can be neither opened as a file
  // nor simply replaced.
  const auto before = read_file(lib.path);
  lib.items.clear();
  // The list is empty now, so a save that got through would leave "[]". The old bytes must remain
  // and no exception may come out.
  library::save_library(lib);
  EXPECT_EQ(read_file(lib.path), before);
}

TEST(Prune, DropsOnlyItemsWithBothFilesGoneAndSavesOnlyThen) {
  TempFolder dir;
  write_file(dir / "kept.mp4", "12345");
  write_file(dir / "master.mp4", "1");
  library::RecordingLibrary lib{dir / "library.json", {}};
  auto mp4 = sample_item("mp4");
  mp4.output = mp4.path = (dir / "kept.mp4").string();
  // The stored size is wrong on purpose: the file has 5 bytes, and listing must correct it.
  mp4.size = 1;
  auto gif_gone = sample_item("gif");  // its GIF was removed, the master is there
  gif_gone.output = (dir / "gone.gif").string();
  gif_gone.path = (dir / "master.mp4").string();
  // The master has 1 byte. Keeping 777 shows that the size is taken from the output and not from
  // the master.
  gif_gone.size = 777;
  auto both_gone = sample_item("gone");
  both_gone.output = (dir / "x.gif").string();
  both_gone.path = (dir / "x.mp4").string();

  // Only a size change: nothing written.
  lib.items = {mp4, gif_gone};
  // The corrected size is in the returned list, but a size change alone is no reason to write, so
  // library.json does not appear.
  auto listed = library::prune_missing_recordings(lib);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].size, 5u);
  EXPECT_EQ(listed[1].size, 777u);  // output missing: old size kept
  EXPECT_FALSE(std::filesystem::exists(lib.path));

  // Now one item has lost both files. The other two keep their order, and the saved file carries
  // the corrected size 5 as well.
  lib.items = {both_gone, mp4, gif_gone};
  listed = library::prune_missing_recordings(lib);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "mp4");
  EXPECT_EQ(listed[1].id, "gif");
  EXPECT_EQ(library::read_library_file(lib.path), listed);
}

TEST(PutFirst, LeavesOneItemPerIdAtTheFront) {
  TempFolder dir;
  // The id a stands both first and last. Putting a new a in front must remove the two old ones, so
  // three items become two.
  library::RecordingLibrary lib{dir / "library.json", {sample_item("a"), sample_item("b"), sample_item("a")}};
  auto fresh = sample_item("a");
  fresh.name = "new";
  library::put_recording_first(lib, fresh);
  ASSERT_EQ(lib.items.size(), 2u);
  EXPECT_EQ(lib.items[0], fresh);
  EXPECT_EQ(lib.items[1].id, "b");
  EXPECT_EQ(library::read_library_file(lib.path), lib.items);
}

// A process saving over and over, killed at a random moment: the file is
// always one whole list, the old or the new.
TEST(LibrarySave, AKilledSaverNeverLeavesATornFile) {
  TempFolder dir;
  const auto path = dir / "library.json";
  std::vector<library::RecordingItem> small{sample_item("s")};
  std::vector<library::RecordingItem> large;
  // 200 items take longer to write than one, which makes it likelier that a kill lands in the
  // middle of a save.
  for (int i = 0; i < 200; ++i) large.push_back(sample_item("l" + std::to_string(i)));
  // A whole file must exist before the first round, since a child may be killed before it has
  // saved anything.
  library::save_library(library::RecordingLibrary{path, small});

  // The fixed seed gives the same waits on each run, though where the child stands at the kill
  // still depends on scheduling.
  std::mt19937 random(12345);
  for (int round = 0; round < 15; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child never leaves this loop, so it cannot run on into the checks or the rest of the
    // test program. Only the kill ends it.
    if (pid == 0) {
      library::RecordingLibrary lib{path, {}};
      for (unsigned n = 0;; ++n) {
        // Even rounds write the small list and odd ones the large, so each save changes the whole
        // content.
        lib.items = (n % 2) ? large : small;
        library::save_library(lib);
      }
    }
    // Waits between 0 and 19999 microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(pid, SIGKILL);
    int status = 0;
    // Waiting for the child to end makes sure that nothing writes while the file is read, and
    // leaves no zombie process behind.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The strict reader refuses a list that was cut off, so a torn file shows up as no result.
    const auto items = library::parse_library_text(read_file(path));
    ASSERT_TRUE(items) << "round " << round;
    EXPECT_TRUE(*items == small || *items == large) << "round " << round;
  }
}

}  // namespace
