// One instance per user: a second launch hands its arguments to the first,
// a socket left by a crash does not block, and the fallback folder must be
// private.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "shell/headless_shell.h"
#include "shell/main_thread.h"
#include "shell/single_instance.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace shell {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qelvar-si-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    old_runtime_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (old_runtime_.empty())
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", old_runtime_.c_str(), 1);
    ::unsetenv("TMPDIR");
    fs::remove_all(dir_);
  }
  std::string dir_, old_runtime_;
};

TEST_F(SingleInstanceTest, ASecondLaunchHandsOverItsArgumentsAndFolder) {
  HeadlessShell main_loop;  // the handler runs on its main thread
  auto first = SingleInstance::claim("test.app", {"qelvar"}, "/");
  ASSERT_TRUE(first.primary) << first.error;
  EXPECT_EQ(first.primary->socket_path(), dir_ + "/test.app.sock");

  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> got_args;
  std::string got_cwd;
  bool on_main = false;
  first.primary->listen([&](std::vector<std::string> args, std::string cwd) {
    std::lock_guard lock(m);
    on_main = is_main_thread();
    got_args = std::move(args);
    got_cwd = std::move(cwd);
    cv.notify_all();
  });

  auto second = SingleInstance::claim("test.app", {"qelvar", "--autostart", "名字 \xff"}, "/home/u");
  EXPECT_TRUE(second.handed_over) << second.error;
  EXPECT_FALSE(second.primary);
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return !got_args.empty(); }));
  EXPECT_TRUE(on_main);
  EXPECT_EQ(got_args, (std::vector<std::string>{"qelvar", "--autostart", "名字 \xEF\xBF\xBD"}));
  EXPECT_EQ(got_cwd, "/home/u");
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashDoesNotBlockTheNextStart) {
  {
    auto first = SingleInstance::claim("test.app", {}, "/");
    ASSERT_TRUE(first.primary);
  }
  // Make it look as if the first had died without cleaning up.
  std::string sock = dir_ + "/test.app.sock";
  ASSERT_EQ(::mknod(sock.c_str(), S_IFSOCK | 0600, 0), 0);
  auto again = SingleInstance::claim("test.app", {}, "/");
  EXPECT_TRUE(again.primary) << again.error;
  // Once the first instance has gone, the socket goes with it.
  again.primary.reset();
  EXPECT_FALSE(fs::exists(sock));
}

TEST_F(SingleInstanceTest, AFirstInstanceThatDoesNotAnswerIsAnError) {
  auto first = SingleInstance::claim("test.app", {}, "/");
  ASSERT_TRUE(first.primary);
  // Not listening: the connection is accepted by the kernel but never answered.
  auto second = SingleInstance::claim("test.app", {"qelvar"}, "/");
  EXPECT_FALSE(second.handed_over);
  EXPECT_FALSE(second.primary);
  EXPECT_FALSE(second.error.empty());
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderAPrivateOneIsUsed) {
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", dir_.c_str(), 1);
  std::string folder = SingleInstance::runtime_folder("test.app");
  ASSERT_EQ(folder, dir_ + "/test.app-" + std::to_string(::getuid()));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto first = SingleInstance::claim("test.app", {}, "/");
  EXPECT_TRUE(first.primary) << first.error;
  first.primary.reset();

  // A folder others can enter, or a link, is not ours to use.
  ::chmod(folder.c_str(), 0755);
  std::string error;
  EXPECT_EQ(SingleInstance::runtime_folder("test.app", &error), "");
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(SingleInstance::claim("test.app", {}, "/").primary);
  fs::remove_all(folder);
  fs::create_directory(dir_ + "/elsewhere");
  fs::create_directory_symlink(dir_ + "/elsewhere", folder);
  EXPECT_EQ(SingleInstance::runtime_folder("test.app"), "");
}

}  // namespace
}  // namespace shell
