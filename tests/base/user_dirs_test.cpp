/*
 * Checks how base finds the user's media folders, the application's own folders, the home and the
 * temporary folder, and the form of new UUIDs. The folder tests steer the lookups through
 * environment variables and a user-dirs.dirs file written into a temporary home, so the real
 * user's settings play no part.
 */
#include "base/user_dirs.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <regex>

#include "base/uuid.h"
#include "temp_folder.h"

namespace {

class UserDirs : public ::testing::Test {
 protected:
  TempFolder home;
  // Must stay below home, whose path it uses; the reverse order of destruction also restores HOME
  // before the folder is removed.
  ScopedEnv home_env{"HOME", home.path().c_str()};
  ScopedEnv config_env{"XDG_CONFIG_HOME", nullptr};
  ScopedEnv data_env{"XDG_DATA_HOME", nullptr};
  ScopedEnv state_env{"XDG_STATE_HOME", nullptr};
};

TEST_F(UserDirs, WithoutUserDirsFileFallsBackToHomeFolders) {
  EXPECT_EQ(base::videos_dir(), home / "Videos");
  EXPECT_EQ(base::pictures_dir(), home / "Pictures");
}

TEST_F(UserDirs, ReadsUserDirsFileWithHomeExpansion) {
  // The entries cover a trailing slash, which is dropped, spaces around the name and the equals
  // sign, and escaped quotes, which come out as plain ones.
  write_file(home / ".config/user-dirs.dirs",
             "# written by xdg-user-dirs-update\n"
             "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
             "XDG_VIDEOS_DIR=\"$HOME/Filme/\"\n"
             "  XDG_PICTURES_DIR = \"/srv/Bilder \\\"x\\\"\"\n"
             "XDG_MUSIC_DIR=\"relative/Musik\"\n");
  EXPECT_EQ(base::videos_dir(), home / "Filme");
  EXPECT_EQ(base::pictures_dir(), std::filesystem::path("/srv/Bilder \"x\""));
  // An entry that is neither $HOME-based nor absolute is ignored.
  EXPECT_EQ(base::xdg_user_dir("MUSIC"), std::nullopt);
  EXPECT_EQ(base::xdg_user_dir("DOWNLOAD"), std::nullopt);
}

TEST_F(UserDirs, UserDirsFileFollowsXdgConfigHome) {
  TempFolder config;
  ScopedEnv env("XDG_CONFIG_HOME", config.path().c_str());
  write_file(config / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Video\"\n");
  // A decoy in the default place: reading it would give Wrong instead of Video.
  write_file(home / ".config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Wrong\"\n");
  EXPECT_EQ(base::videos_dir(), home / "Video");
}

TEST_F(UserDirs, EmptyHomeMeansTheAccountsHome) {
  ScopedEnv env("HOME", "");
  // With HOME empty the expected folder comes from the password database entry of the current
  // user.
  const passwd* record = getpwuid(getuid());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(base::home_dir(), std::filesystem::path(record->pw_dir));
}

TEST_F(UserDirs, ApplicationFoldersUseXdgBaseFoldersAndTheIdentifier) {
  // The fixture has unset the three XDG variables, so these are the defaults below HOME.
  EXPECT_EQ(base::app_config_dir(), home / ".config/com.qelvar.recorder");
  EXPECT_EQ(base::app_data_dir(), home / ".local/share/com.qelvar.recorder");
  EXPECT_EQ(base::app_state_dir(), home / ".local/state/com.qelvar.recorder");

  ScopedEnv config("XDG_CONFIG_HOME", "/x/config");
  ScopedEnv data("XDG_DATA_HOME", "/x/data");
  ScopedEnv state("XDG_STATE_HOME", "relative/state");  // not absolute: ignored
  EXPECT_EQ(base::app_config_dir(), std::filesystem::path("/x/config/com.qelvar.recorder"));
  EXPECT_EQ(base::app_data_dir(), std::filesystem::path("/x/data/com.qelvar.recorder"));
  EXPECT_EQ(base::app_state_dir(), home / ".local/state/com.qelvar.recorder");
}

TEST(TempDir, UsesTmpdirWhenSet) {
  {
    ScopedEnv env("TMPDIR", "/var/tmp/x");
    EXPECT_EQ(base::temp_dir(), std::filesystem::path("/var/tmp/x"));
  }
  // An empty TMPDIR counts as unset and gives /tmp.
  ScopedEnv env("TMPDIR", "");
  EXPECT_EQ(base::temp_dir(), std::filesystem::path("/tmp"));
}

TEST(Uuid, VersionFourLowerCaseAndFresh) {
  // The fixed 4 is the version digit, and 8, 9, a or b carries the variant bits.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string a = base::new_uuid_v4(), b = base::new_uuid_v4();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_NE(a, b);
}

}  // namespace
