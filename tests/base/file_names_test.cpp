/*
 * Tests for turning titles into file names and for picking output paths that do not collide. The
 * path tests work on real files in a temporary folder, because the result depends on what is
 * already there. Looking for a free name and reserving one are tested apart: only reserving
 * creates the file, which is what keeps parallel writers from getting the same name.
 */
#include "base/file_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "temp_folder.h"

namespace {

TEST(SanitizeFileName, Table) {
  struct Case {
    std::string in, out;
  };
  // Each forbidden character becomes its own dash, so nine of them give nine dashes. Trailing dots
  // go but leading ones stay, unless nothing else is left. The explicit length 3 keeps the text
  // from ending at its NUL byte, and "a\xff" is split from "b" because the hex escape would
  // otherwise swallow the b.
  const Case cases[] = {
      {"a: b/c?", "a- b-c-"},
      {"\"*/:<>?\\|", "---------"},
      {"..name..", "..name"},
      {" ...", ""},
      {"  ...  ", ""},
      {"", ""},
      {"a\tb", "a-b"},
      {std::string("a\0b", 3), "a-b"},
      {"x\x1fy\x7fz", "x-y-z"},
      {"p\u0085q\u009fr\u00a0s", "p-q-r\u00a0s"},  // C1 controls replaced, no-break space kept inside
      {"\u3000 名字\u00a0\u2003", "名字"},
      {"name. ", "name"},
      {"\tname", "-name"},            // a tab is a control character first, so it is not trimmed
      {"Ombrel 2025-03-07 14.05.09", "Ombrel 2025-03-07 14.05.09"},
      {"a\xff" "b", "a\uFFFDb"},
      {"录屏 ✨ émoji 😀", "录屏 ✨ émoji 😀"},
  };
  for (const Case& c : cases) EXPECT_EQ(base::sanitize_file_name(c.in), c.out) << c.in;
}

TEST(SanitizeFileName, CutsLongNamesAtACharacterBoundary) {
  std::string chinese;
  for (int i = 0; i < 300; ++i) chinese += "中";  // 3 bytes each
  const std::string cut = base::sanitize_file_name(chinese);
  // 66 characters of 3 bytes make 198; a 67th would reach 201 and pass the limit.
  EXPECT_EQ(cut.size(), 198u);
  EXPECT_TRUE(base::is_valid_utf8(cut));
  // Searching backwards from position 0 can match only there, so this checks that the result is a
  // prefix.
  EXPECT_EQ(chinese.rfind(cut, 0), 0u);

  std::string mixed = "a";
  for (int i = 0; i < 200; ++i) mixed += "é";  // 2 bytes each
  // One byte plus 99 times 2 is 199, so the cut depends on whole characters and not on a fixed
  // size.
  EXPECT_EQ(base::sanitize_file_name(mixed).size(), 199u);

  // What is left after the cut is trimmed again.
  const std::string spaced = std::string(198, 'a') + " ." + std::string(50, 'b');
  EXPECT_EQ(base::sanitize_file_name(spaced), std::string(198, 'a'));

  // A name of exactly the limit is not shortened.
  const std::string exact(base::max_file_name_bytes, 'x');
  EXPECT_EQ(base::sanitize_file_name(exact), exact);
}

// The counter starts at 2. Asking creates nothing, so the test writes each file itself before
// asking again.
TEST(UniqueOutputPath, CountsUpPastTakenNames) {
  TempFolder dir;
  EXPECT_EQ(base::unique_output_path(dir.path(), "clip", "mp4"), dir / "clip.mp4");
  write_file(dir / "clip.mp4", "");
  EXPECT_EQ(base::unique_output_path(dir.path(), "clip", "mp4"), dir / "clip 2.mp4");
  write_file(dir / "clip 2.mp4", "");
  EXPECT_EQ(base::unique_output_path(dir.path(), "clip", "mp4"), dir / "clip 3.mp4");
  // Another extension is another name.
  EXPECT_EQ(base::unique_output_path(dir.path(), "clip", "gif"), dir / "clip.gif");
}

TEST(UniqueOutputPath, AnyEntryCountsAsTaken) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "a.mp4");
  // An existence check that follows links would call this name free, though the entry is there.
  std::filesystem::create_symlink(dir / "nowhere", dir / "b.mp4");  // dangling link
  EXPECT_EQ(base::unique_output_path(dir.path(), "a", "mp4"), dir / "a 2.mp4");
  EXPECT_EQ(base::unique_output_path(dir.path(), "b", "mp4"), dir / "b 2.mp4");
}

TEST(UniqueOutputPath, EmptyExtensionAddsNoDot) {
  TempFolder dir;
  write_file(dir / "README", "");
  EXPECT_EQ(base::unique_output_path(dir.path(), "README", ""), dir / "README 2");
}

TEST(ReserveOutputPath, CreatesTheChosenFile) {
  TempFolder dir;
  write_file(dir / "shot.png", "old");
  std::string error;
  const auto first = base::reserve_output_path(dir.path(), "shot", "png", &error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(*first, dir / "shot 2.png");
  EXPECT_TRUE(std::filesystem::is_regular_file(*first));
  EXPECT_EQ(std::filesystem::file_size(*first), 0u);
  EXPECT_EQ(read_file(dir / "shot.png"), "old");
  // The first reservation left "shot 2.png" behind, so the next call must move on to 3.
  EXPECT_EQ(base::reserve_output_path(dir.path(), "shot", "png"), dir / "shot 3.png");
}

// Twenty threads ask for the same name and must together receive "clip.mp4" and "clip 2.mp4" to
// "clip 20.mp4". A name given twice would shrink the set, and a failure would put an empty path in
// it.
TEST(ReserveOutputPath, ConcurrentWritersGetDistinctFiles) {
  TempFolder dir;
  constexpr int writers = 20;
  std::vector<std::filesystem::path> got(writers);
  std::vector<std::thread> threads;
  for (int i = 0; i < writers; ++i) {
    // Each thread writes only its own element of a vector that is already full size, so no lock is
    // needed; the joins below come before the reading.
    threads.emplace_back([&, i] { got[i] = base::reserve_output_path(dir.path(), "clip", "mp4").value_or(""); });
  }
  for (auto& t : threads) t.join();
  std::set<std::filesystem::path> expected{dir / "clip.mp4"};
  for (int n = 2; n <= writers; ++n) expected.insert(dir / ("clip " + std::to_string(n) + ".mp4"));
  EXPECT_EQ(std::set<std::filesystem::path>(got.begin(), got.end()), expected);
}

TEST(ReserveOutputPath, ReportsAMissingFolder) {
  TempFolder dir;
  std::string error;
  // The folder must not be created on the way, and the message must name the path that was tried.
  EXPECT_FALSE(base::reserve_output_path(dir / "missing", "clip", "mp4", &error));
  EXPECT_NE(error.find("missing/clip.mp4"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(SiblingBinary, FindsFilesBesideTheExecutableElseTheBareName) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  // The test program looks itself up, the one file sure to be beside it.
  EXPECT_EQ(base::sibling_binary(self.filename().string()), self);
  EXPECT_EQ(base::sibling_binary("no-such-program-beside-us"), "no-such-program-beside-us");
  // On the search path but not beside us: still the bare name.
  ASSERT_FALSE(std::filesystem::exists(self.parent_path() / "sh"));
  EXPECT_EQ(base::sibling_binary("sh"), "sh");
}

}  // namespace
