// What a file reference on the clipboard holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include "shell/clipboard_formats.h"

namespace shell {
namespace {

// Compares the clip built for one path with the exact texts expected, then covers a relative path
// and the inputs that give no clip.
TEST(ClipboardFormats, AFileReferenceInEveryForm) {
  auto clip = file_reference_clip("/home/u/Movies/Ombrel/录屏 #1 (a%b).mp4");
  ASSERT_TRUE(clip);
  const std::string uri = "file:///home/u/Movies/Ombrel/%E5%BD%95%E5%B1%8F%20%231%20%28a%25b%29.mp4";
  EXPECT_EQ(clip->uri_list, uri + "\r\n");
  EXPECT_EQ(clip->gnome_copied_files, "copy\n" + uri);
  EXPECT_EQ(clip->text, "/home/u/Movies/Ombrel/录屏 #1 (a%b).mp4");
}

TEST(ClipboardFormats, RelativePathsAreTakenFromTheCurrentFolder) {
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  auto clip = file_reference_clip("a/../b.png");
  ASSERT_TRUE(clip);
  // The folder and its ".." cancel out by text alone: a/ need not exist.
  EXPECT_EQ(clip->text, std::string(cwd) + "/b.png");
}

TEST(ClipboardFormats, NothingForPathsThatAreNotText) {
  EXPECT_FALSE(file_reference_clip(""));
  EXPECT_FALSE(file_reference_clip("/tmp/bad\xff.mp4"));
  // The explicit length 8 keeps the zero byte inside the string; without it the path would end at
  // "/tmp/a".
  EXPECT_FALSE(file_reference_clip(std::string("/tmp/a\0b", 8)));
}

}  // namespace
}  // namespace shell
