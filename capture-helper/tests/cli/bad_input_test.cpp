// Bad input gets its answer: unreadable images, no X display, no sound
// server, an output folder that cannot be made. Never a crash, a hang or an
// empty output.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/helper_answer.h"

namespace {

using test_support::EnvChanges;
using test_support::helper_json;
using test_support::shell;
using test_support::TempDir;

// Compared as a whole object, so an extra key in the answer fails too.
const nlohmann::json kUnreadable = {{"ok", false}, {"message", "无法读取图片"}};

TEST(BadInput, ImagesThatCannotBeReadGiveTheSameShortAnswer) {
  TempDir dir;
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // helper runs.
  std::ofstream(dir.file("note.txt")) << "just some text, not an image\n";
  std::ofstream(dir.file("empty.png"));
  // The first 60 bytes keep the PNG signature, so cut.png looks like an image until its data
  // breaks off.
  shell("convert -size 40x30 xc:white " + dir.file("good.png") + " && head -c 60 " + dir.file("good.png") + " > " +
        dir.file("cut.png"));
  // Nobody writes to this FIFO, so a plain blocking open for reading would wait for ever.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder.png"));
  for (const std::string& path : {dir.file("missing.png"), dir.file("note.txt"), dir.file("empty.png"),
                                  dir.file("cut.png"), dir.file("fifo"), dir.file("folder.png"),
                                  std::string("/dev/zero"), std::string("")}) {
    EXPECT_EQ(helper_json({"ocr", path}), kUnreadable) << path;
  }
  if (geteuid() != 0) {  // root reads every file
    // good.png is a whole image, so only the missing read permission can make it unreadable.
    ASSERT_EQ(chmod(dir.file("good.png").c_str(), 0), 0);
    EXPECT_EQ(helper_json({"ocr", dir.file("good.png")}), kUnreadable);
  }
}

TEST(BadInput, WithoutAnXDisplayListsAreEmptyAndTheScreenIsRefused) {
  TempDir dir;
  for (const EnvChanges& env : {EnvChanges{{"DISPLAY", std::nullopt}}, EnvChanges{{"DISPLAY", ":4093"}}}) {
    EXPECT_EQ(helper_json({"displays"}, env), nlohmann::json::array());
    EXPECT_EQ(helper_json({"windows"}, env), nlohmann::json::array());
    EXPECT_EQ(helper_json({"permissions"}, env)["screen"], false);
    EXPECT_EQ(helper_json({"request-screen"}, env), (nlohmann::json{{"screen", false}}));
    EXPECT_EQ(helper_json({"screenshot", dir.path()}, env),
              (nlohmann::json{{"ok", false}, {"code", "permission_denied"}, {"message", "没有屏幕录制权限"}}));
  }
  // Checked after both environments: a refused screenshot must leave nothing in the folder it was
  // given.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(BadInput, WithoutASoundServerThereIsNoMicrophone) {
  // A server that is not there, and one that accepts and never answers.
  TempDir dir;
  const std::string silent = dir.file("silent");
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a small fixed array that snprintf cuts to fit. The path has to fit whole, because
  // the loop below gives the helper the uncut one.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", silent.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // There is no accept: the kernel completes connections into the backlog, so a client connects
  // and then hears nothing. Connections stay queued, so the backlog needs room for those of all
  // three calls below.
  ASSERT_EQ(listen(fd, 8), 0);
  for (const std::string& server : {"unix:" + dir.file("none"), "unix:" + silent}) {
    const EnvChanges env = {{"PULSE_SERVER", server}};
    EXPECT_EQ(helper_json({"mics"}, env), nlohmann::json::array()) << server;
    // Only the sound server is replaced, so the screen stays granted.
    EXPECT_EQ(helper_json({"permissions"}, env), (nlohmann::json{{"microphone", "restricted"}, {"screen", true}}));
    EXPECT_EQ(helper_json({"request-mic"}, env), (nlohmann::json{{"microphone", "restricted"}}));
  }
  close(fd);
}

TEST(BadInput, AnOutputFolderThatCannotBeMadeFailsEveryDisplay) {
  TempDir dir;
  // A regular file as the parent makes creating the folder fail for root too, which removing a
  // permission would not.
  std::ofstream(dir.file("plain-file")) << "x";
  const auto answer = helper_json({"screenshot", dir.file("plain-file") + "/shots"});
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["displays"], nlohmann::json::array());
  // Braces around a single string build an array of one element, not a string.
  EXPECT_EQ(answer["errors"], (nlohmann::json{"无法写入截图文件"}));
  EXPECT_TRUE(answer["windows"].is_array());
  EXPECT_GT(answer["elapsed"].get<double>(), 0);
}

TEST(BadInput, ScreenshotWithoutAFolderWritesIntoANewPrivateOne) {
  TempDir tmp;
  // Points the temporary folder into the test's own, so the screenshots are removed with it and
  // their location can be checked.
  const EnvChanges env = {{"TMPDIR", tmp.path()}};
  const auto first = helper_json({"screenshot"}, env);
  const auto second = helper_json({"screenshot"}, env);
  ASSERT_EQ(first["ok"], true);
  ASSERT_EQ(second["ok"], true);
  const std::filesystem::path a = first["displays"][0]["path"].get<std::string>();
  const std::filesystem::path b = second["displays"][0]["path"].get<std::string>();
  EXPECT_NE(a.parent_path(), b.parent_path());
  for (const auto& p : {a, b}) {
    EXPECT_EQ(p.parent_path().parent_path(), std::filesystem::path(tmp.path()));
    // rfind with position 0 matches at the start only, so this is a prefix test.
    EXPECT_EQ(p.parent_path().filename().string().rfind("qelvar-shot-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(stat(p.parent_path().c_str(), &st), 0);
    // The mask drops the file type bits; 0700 leaves the folder to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_regular_file(p));
  }
}

}  // namespace
