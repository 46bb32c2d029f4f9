// Which local files the pages may load: a temporary tree with allowed roots,
// files outside them, links pointing in and out, special files, and the
// core's predicate, through the opening of the file a request names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "shell/asset_file.h"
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
    fs::create_directories(root_ / "data" / "thumbs.jpg");
    write(root_ / "data" / "thumbs" / "a.jpg", "jpeg");
    write(root_ / "data" / "notes.txt", "notes");
    write(root_ / "data" / "settings.json", "{}");
    write(root_ / "videos" / "clip one.mp4", "0123456789");
    write(root_ / "outside" / "secret.jpg", "secret");
    write(root_ / "data-evil.jpg", "prefix trap");
    fs::create_symlink(root_ / "outside" / "secret.jpg", root_ / "data" / "link-out.jpg");
    fs::create_symlink(root_ / "data" / "thumbs" / "a.jpg", root_ / "data" / "same.jpg");
    fs::create_symlink(root_ / "videos" / "clip one.mp4", root_ / "outside" / "link-in.mp4");
    scope_.add_root(root_ / "data");
    scope_.add_root(root_ / "videos/");
  }
  void TearDown() override { fs::remove_all(root_); }
  static void write(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }
  AssetFile open(const std::string& path) const { return open_asset(*scope_.rules(), path); }
  int status(const std::string& path) const { return open(path).status; }

  fs::path root_;
  AssetScope scope_;
};

TEST_F(AssetScopeTest, ServesRegularFilesInsideTheRoots) {
  auto f = open(at("data/thumbs/a.jpg"));
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.size, 4u);
  EXPECT_EQ(f.path, fs::canonical(root_ / "data/thumbs/a.jpg").string());
  EXPECT_EQ(f.content_type, "image/jpeg");
  ASSERT_TRUE(f.fd);
  char bytes[8] = {};
  EXPECT_EQ(::read(f.fd.get(), bytes, sizeof bytes), 4);
  EXPECT_EQ(std::string(bytes, 4), "jpeg");
  EXPECT_EQ(status(at("videos/clip one.mp4")), 200);
  // ".." that stays inside is fine.
  EXPECT_EQ(status(at("videos/../data/thumbs/a.jpg")), 200);
  // A link inside a root to another file inside serves that file.
  EXPECT_EQ(status(at("data/same.jpg")), 200);
}

TEST_F(AssetScopeTest, RefusesEverythingElse) {
  struct Case {
    std::string path;
    int status;
  };
  const Case cases[] = {
      {at("outside/secret.jpg"), 403},
      {at("data/../outside/secret.jpg"), 403},   // ".." out of a root
      {at("data/link-out.jpg"), 403},            // a link out of a root
      {at("outside/link-in.mp4"), 403},          // judged by its own path first
      {at("data-evil.jpg"), 403},                // a sibling whose name starts like a root
      {"/etc/passwd", 403},
      {at("outside/missing.jpg"), 403},          // missing outside: nothing told
      {at("data/missing.jpg"), 404},             // missing inside
      {at("data/thumbs.jpg"), 404},              // a folder is not a file
      {at("data/notes.txt"), 403},               // not a type the pages show
      {at("data/settings.json"), 403},
      {"relative/path.png", 400},
      {"", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(status(c.path), c.status) << c.path;
}

// A page may name anything under a served folder: a device node or FIFO is
// refused without being opened (opening a FIFO, a tape or an automount point
// has effects of its own).
TEST_F(AssetScopeTest, ASpecialFileInsideARootIsRefusedWithoutBeingOpened) {
  const fs::path fifo = root_ / "data" / "pipe.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  base::UniqueFd watcher(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watcher);
  ASSERT_GE(::inotify_add_watch(watcher.get(), fifo.c_str(), IN_OPEN | IN_ACCESS), 0);
  EXPECT_EQ(status(fifo.string()), 404);
  // A link to a device, inside the root, is judged by the device's path.
  fs::create_symlink("/dev/zero", root_ / "data" / "zero.mp4");
  EXPECT_EQ(status(at("data/zero.mp4")), 403);

  char events[4096];
  EXPECT_LT(::read(watcher.get(), events, sizeof events), 0) << "the FIFO was opened";
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(AssetScopeTest, ThePredicateIsAskedAboutThePathAndTheOpenedFile) {
  std::vector<fs::path> asked;
  scope_.set_predicate([&](const fs::path& p) {
    asked.push_back(p);
    return p.filename() == "secret.jpg";
  });
  EXPECT_EQ(status(at("outside/./secret.jpg")), 200);
  EXPECT_EQ(asked, (std::vector<fs::path>{root_ / "outside/secret.jpg", fs::canonical(root_ / "outside/secret.jpg")}));
  EXPECT_EQ(status(at("data/link-out.jpg")), 200);  // inside a root, and the file it leads to is allowed
  EXPECT_EQ(status(at("outside")), 403);
  scope_.set_predicate(nullptr);
  EXPECT_EQ(status(at("outside/secret.jpg")), 403);
}

TEST_F(AssetScopeTest, RootsAreResolvedWhenRegisteredOrRefreshed) {
  // A root registered before it exists, then made a link to another folder.
  scope_.add_root(root_ / "later");
  EXPECT_EQ(status(at("later/x.jpg")), 404);
  fs::create_directory_symlink(root_ / "outside", root_ / "later");
  EXPECT_EQ(status(at("later/secret.jpg")), 403);  // its resolved form is not known yet
  scope_.refresh_roots();
  EXPECT_EQ(status(at("later/secret.jpg")), 200);
  scope_.remove_root(root_ / "later");
  EXPECT_EQ(status(at("later/secret.jpg")), 403);
  EXPECT_EQ(scope_.roots().size(), 2u);
  EXPECT_EQ(status(at("data/thumbs/a.jpg")), 200);
}

TEST(AssetContentType, OnlyTheImageAndMovieTypesThePagesShow) {
  EXPECT_EQ(asset_content_type("/v/clip.MP4"), "video/mp4");
  EXPECT_EQ(asset_content_type("/v/clip.mov"), "video/quicktime");
  EXPECT_EQ(asset_content_type("/p/a.gif"), "image/gif");
  EXPECT_EQ(asset_content_type("/p/a.jpeg"), "image/jpeg");
  for (const char* p : {"/a.html", "/a.js", "/a.svg", "/a.json", "/a.txt", "/noext", "/a.", "/a.mp4/"})
    EXPECT_EQ(asset_content_type(p), "") << p;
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
