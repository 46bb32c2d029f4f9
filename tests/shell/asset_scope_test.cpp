// Which local files the pages may load: a temporary tree with allowed roots,
// files outside them, links pointing in and out, and the core's predicate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/asset_scope.h"

namespace fs = std::filesystem;

namespace shell {
namespace {

class AssetScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qelvar-asset-XXXXXX";
    root_ = fs::path(::mkdtemp(pattern));
    fs::create_directories(root_ / "data" / "thumbs");
    fs::create_directories(root_ / "videos");
    fs::create_directories(root_ / "outside");
    write(root_ / "data" / "thumbs" / "a.jpg", "jpeg");
    write(root_ / "videos" / "clip one.mp4", "0123456789");
    write(root_ / "outside" / "secret.txt", "secret");
    write(root_ / "data-evil.txt", "prefix trap");
    fs::create_symlink(root_ / "outside" / "secret.txt", root_ / "data" / "link-out.txt");
    fs::create_symlink(root_ / "videos" / "clip one.mp4", root_ / "outside" / "link-in.mp4");
    scope_.add_root(root_ / "data");
    scope_.add_root(root_ / "videos/");
  }
  void TearDown() override { fs::remove_all(root_); }
  static void write(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }

  fs::path root_;
  AssetScope scope_;
};

TEST_F(AssetScopeTest, ServesRegularFilesInsideTheRoots) {
  auto d = scope_.check(at("data/thumbs/a.jpg"));
  EXPECT_EQ(d.status, 200);
  EXPECT_EQ(d.size, 4u);
  EXPECT_EQ(d.file, fs::canonical(root_ / "data/thumbs/a.jpg"));
  EXPECT_EQ(scope_.check(at("videos/clip one.mp4")).status, 200);
  // ".." that stays inside is fine once resolved.
  EXPECT_EQ(scope_.check(at("videos/../data/thumbs/a.jpg")).status, 200);
  // A link from outside that points into a root serves the real file.
  EXPECT_EQ(scope_.check(at("outside/link-in.mp4")).status, 200);
}

TEST_F(AssetScopeTest, RefusesEverythingElse) {
  struct Case {
    std::string path;
    int status;
  };
  const Case cases[] = {
      {at("outside/secret.txt"), 403},
      {at("data/../outside/secret.txt"), 403},   // ".." out of a root
      {at("data/link-out.txt"), 403},            // a link out of a root
      {at("data-evil.txt"), 403},                // a sibling whose name starts like a root
      {"/etc/passwd", 403},
      {at("outside/missing.txt"), 403},          // missing outside: nothing told
      {at("data/missing.jpg"), 404},             // missing inside
      {at("data/thumbs"), 404},                  // a folder is not a file
      {"relative/path.png", 400},
      {"", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(scope_.check(c.path).status, c.status) << c.path;
}

TEST_F(AssetScopeTest, ThePredicateAllowsMoreButNeverFoldersOrMissingFiles) {
  fs::path asked;
  scope_.set_predicate([&](const fs::path& p) {
    asked = p;
    return p.filename() == "secret.txt";
  });
  EXPECT_EQ(scope_.check(at("outside/./secret.txt")).status, 200);
  EXPECT_EQ(asked, fs::canonical(root_ / "outside/secret.txt"));  // it sees the resolved path
  EXPECT_EQ(scope_.check(at("data/link-out.txt")).status, 200);   // resolved to the same file
  EXPECT_EQ(scope_.check(at("outside")).status, 403);
  scope_.set_predicate(nullptr);
  EXPECT_EQ(scope_.check(at("outside/secret.txt")).status, 403);
}

TEST_F(AssetScopeTest, RootsAreResolvedWhenChecked) {
  // A root registered before it exists, then made a link to another folder.
  scope_.add_root(root_ / "later");
  EXPECT_EQ(scope_.check(at("later/x.txt")).status, 403);
  fs::create_directory_symlink(root_ / "outside", root_ / "later");
  EXPECT_EQ(scope_.check(at("later/secret.txt")).status, 200);
  scope_.remove_root(root_ / "later");
  EXPECT_EQ(scope_.check(at("later/secret.txt")).status, 403);
  EXPECT_EQ(scope_.roots().size(), 2u);
}

TEST(PathIsWithin, ComparesWholeComponents) {
  EXPECT_TRUE(path_is_within("/a/b/c", "/a/b"));
  EXPECT_TRUE(path_is_within("/a/b", "/a/b"));
  EXPECT_TRUE(path_is_within("/a/b/c", "/a/b/"));
  EXPECT_FALSE(path_is_within("/a/bc", "/a/b"));
  EXPECT_FALSE(path_is_within("/a", "/a/b"));
  EXPECT_FALSE(path_is_within("/a/b", ""));
}

}  // namespace
}  // namespace shell
