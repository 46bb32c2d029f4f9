// The asset scope as set-up leaves it: the data folder, the current recording
// and screenshot folders and the library's files are served, nothing else,
// and a changed folder or library applies once the scope is refreshed.
#include "lib/asset_access.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "shell/asset_file.h"
#include "startup_test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::StartupTest;

class AssetAccessTest : public StartupTest {
 protected:
  // The recording and screenshot folders the settings file names at start.
  void SetUp() override {
    write_file(config_dir() / "settings.json",
               nlohmann::json{{"saveDir", (elsewhere / "recordings").string()}, {"shotDir", (elsewhere / "shots").string()}}
                   .dump());
    app = set_up();
    ASSERT_TRUE(app);
  }

  int status(const fs::path& file) { return shell::open_asset(*desktop.asset_scope().rules(), file.string()).status; }
  // The status once the refresh's disk work has had up to five seconds.
  int eventual_status(const fs::path& file, int wanted) {
    int now = status(file);
    for (int i = 0; i < 500 && now != wanted; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      now = status(file);
    }
    return now;
  }

  fs::path file_at(const fs::path& path) const {
    write_file(path, "x");
    return path;
  }

  state::AppState& app_state() const { return app->state(); }

  std::shared_ptr<state::App> app;
  TempFolder elsewhere;
};

TEST_F(AssetAccessTest, TheDataFolderIsServedAndWhatLiesOutsideIsNot) {
  EXPECT_EQ(status(file_at(data_dir() / "thumbs" / "t.jpg")), 200);
  EXPECT_EQ(status(data_dir() / "thumbs" / "missing.jpg"), 404);
  EXPECT_EQ(status(file_at(elsewhere / "secret.jpg")), 403);
  EXPECT_EQ(status(elsewhere / "missing.jpg"), 403);
  EXPECT_EQ(status(file_at(config_dir() / "other.png")), 403);

  // A link inside the data folder to a file outside everything is the file
  // outside; one to a file inside is that file.
  fs::create_symlink(elsewhere / "secret.jpg", data_dir() / "leak.jpg");
  fs::create_directory_symlink(elsewhere.path(), data_dir() / "leak-folder");
  fs::create_symlink(data_dir() / "thumbs" / "t.jpg", data_dir() / "same.jpg");
  EXPECT_EQ(status(data_dir() / "leak.jpg"), 403);
  EXPECT_EQ(status(data_dir() / "leak-folder" / "secret.jpg"), 403);
  EXPECT_EQ(status(data_dir() / "thumbs" / ".." / ".." / ".." / "config" / QELVAR_IDENTIFIER / "other.png"), 403);
  EXPECT_EQ(status(data_dir() / "same.jpg"), 200);
}

TEST_F(AssetAccessTest, TheCurrentRecordingAndScreenshotFoldersAreServedOnceTheScopeIsRefreshed) {
  struct Case {
    const char* name;
    std::string state::Settings::*folder;
  };
  for (const Case& c : {Case{"saveDir", &state::Settings::save_dir}, Case{"shotDir", &state::Settings::shot_dir}}) {
    SCOPED_TRACE(c.name);
    const fs::path old_folder = (*app_state().user_settings.read()).*c.folder;
    EXPECT_EQ(old_folder, elsewhere / (c.folder == &state::Settings::save_dir ? "recordings" : "shots"));
    const fs::path in_old = file_at(old_folder / "old.mp4");
    EXPECT_EQ(status(in_old), 200);

    const fs::path new_folder = elsewhere / c.name;
    const fs::path in_new = file_at(new_folder / "sub" / "new.mp4");
    EXPECT_EQ(status(in_new), 403);
    (*app_state().user_settings.write()).*c.folder = new_folder.string();
    EXPECT_EQ(status(in_new), 403);  // not before the scope is told
    app->refresh_asset_scope();
    EXPECT_EQ(status(in_new), 200);  // the folder as named applies at once
    EXPECT_EQ(status(new_folder / "sub" / "missing.mp4"), 404);
    EXPECT_EQ(status(in_old), 403);
    // A folder beside it whose name starts the same is not inside it.
    EXPECT_EQ(status(file_at(elsewhere / (std::string(c.name) + "-2") / "x.mp4")), 403);

    (*app_state().user_settings.write()).*c.folder = old_folder.string();
    app->refresh_asset_scope();
    EXPECT_EQ(status(in_new), 403);
    EXPECT_EQ(status(in_old), 200);
  }
}

TEST_F(AssetAccessTest, FilesTheLibraryNamesAreServedWhileItNamesThem) {
  const fs::path movie = file_at(elsewhere / "movies" / "a.mp4");
  const fs::path gif = file_at(elsewhere / "movies" / "a.gif");
  const fs::path thumb = file_at(elsewhere / "thumbs" / "a.jpg");
  const fs::path beside = file_at(elsewhere / "movies" / "b.mp4");
  // The library may name a file through a link; the file it leads to is the one named.
  fs::create_directory_symlink(elsewhere / "movies", elsewhere / "linked");
  const fs::path linked_movie = file_at(elsewhere / "other" / "c.mp4");
  fs::create_symlink(linked_movie, elsewhere / "linked" / "c-link.mp4");
  for (const fs::path& f : {movie, gif, thumb, beside, linked_movie}) EXPECT_EQ(status(f), 403) << f;

  library::RecordingItem item;
  item.id = "a";
  item.path = movie.string();
  item.output = gif.string();
  item.thumb = thumb.string();
  library::RecordingItem through_link;
  through_link.id = "c";
  through_link.path = (elsewhere / "linked" / "c-link.mp4").string();
  through_link.output = through_link.path;
  app_state().recordings.lock()->items = {item, through_link};
  app->refresh_asset_scope();

  for (const fs::path& f : {movie, gif, thumb}) EXPECT_EQ(status(f), 200) << f;
  EXPECT_EQ(eventual_status(linked_movie, 200), 200);  // once the link has been resolved
  EXPECT_EQ(status(beside), 403);
  EXPECT_EQ(status(elsewhere / "movies"), 403);

  app_state().recordings.lock()->items.clear();
  app->refresh_asset_scope();
  for (const fs::path& f : {movie, gif, thumb, linked_movie}) EXPECT_EQ(status(f), 403) << f;
}

TEST_F(AssetAccessTest, NothingIsServedOnceTheStateIsGone) {
  shell::AssetScope scope;
  const fs::path movie = file_at(elsewhere / "a.mp4");
  auto state = std::make_shared<state::AppState>(elsewhere / "settings.json", elsewhere / "data",
                                                 state::default_settings(), std::vector<library::RecordingItem>{});
  library::RecordingItem item;
  item.path = movie.string();
  state->recordings.lock()->items = {item};
  const auto access = lib::open_asset_scope(scope, state);
  EXPECT_TRUE(access->wait_until_resolved(std::chrono::seconds(5)));
  EXPECT_EQ(scope.roots(), std::vector<fs::path>{elsewhere / "data"});
  EXPECT_EQ(shell::open_asset(*scope.rules(), movie.string()).status, 200);
  state.reset();
  EXPECT_EQ(shell::open_asset(*scope.rules(), movie.string()).status, 403);
}

}  // namespace
