#include "base/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using base::ChildProcess;

namespace {
std::unique_ptr<ChildProcess> sh(const std::string& script, bool pipe_stdin = false) {
  base::SpawnOptions o;
  o.argv = {"/bin/sh", "-c", script};
  o.pipe_stdin = pipe_stdin;
  std::string error;
  auto child = ChildProcess::spawn(o, &error);
  EXPECT_TRUE(child) << error;
  return child;
}
}  // namespace

TEST(ChildProcess, DrainsLargeStderrAndStdoutTogether) {
  // 1 MiB on standard error before anything on standard output: a reader that
  // drained stdout first would deadlock on the full stderr pipe.
  auto child = sh("head -c 1048576 /dev/zero | tr '\\0' e >&2; printf out");
  auto r = child->communicate();
  EXPECT_TRUE(r.status.success()) << r.status.describe();
  EXPECT_EQ(r.err.size(), 1048576u);
  EXPECT_EQ(r.err.find_first_not_of('e'), std::string::npos);
  EXPECT_EQ(r.out, "out");
}

TEST(ChildProcess, ReportsExitCodesAndSignals) {
  struct Case {
    const char* script;
    bool exited;
    int code;
    int signal;
  } cases[] = {
      {"exit 0", true, 0, 0},
      {"exit 3", true, 3, 0},
      {"exit 255", true, 255, 0},
      {"kill -TERM $$", false, 0, SIGTERM},
      {"kill -SEGV $$", false, 0, SIGSEGV},
  };
  for (const auto& c : cases) {
    auto r = sh(c.script)->communicate();
    EXPECT_EQ(r.status.exited, c.exited) << c.script;
    EXPECT_EQ(r.status.code, c.code) << c.script;
    EXPECT_EQ(r.status.signal, c.signal) << c.script;
  }
  base::ExitStatus one;
  one.exited = true;
  one.code = 1;
  EXPECT_EQ(one.describe(), "exit code 1");
}

TEST(ChildProcess, MissingProgramIsASpawnError) {
  std::string error;
  auto r = base::run_process({"/nonexistent/qelvar-nothing"}, &error);
  EXPECT_FALSE(r);
  EXPECT_EQ(error, "No such file or directory");
}

TEST(ChildProcess, StdinPipeCarriesWordsAndEndOfInput) {
  auto child = sh("while read w; do echo \"got:$w\"; done; echo eof", true);
  ASSERT_TRUE(child->write_stdin("pause\nstop\n"));
  auto r = child->communicate();  // closes stdin first
  EXPECT_EQ(r.out, "got:pause\ngot:stop\neof\n");
}

TEST(ChildProcess, KillsAChildThatIgnoresItsStdin) {
  // The child ignores SIGTERM-free requests: closing stdin does not end it.
  auto child = sh("trap '' TERM; while :; do sleep 0.05; done", true);
  child->close_stdin();
  EXPECT_FALSE(child->wait_for(200ms));
  EXPECT_TRUE(child->kill(SIGKILL));
  auto status = child->wait();
  EXPECT_FALSE(status.exited);
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_FALSE(child->kill(SIGKILL)) << "a reaped child is never signalled again";
}

TEST(ChildProcess, DroppingTheHandleKillsAndReapsTheChild) {
  pid_t pid;
  {
    auto child = sh("sleep 30");
    pid = child->pid();
  }
  // Reaped: the pid is gone (no zombie left behind).
  EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(ChildProcess, PipesAreNotInheritedByOtherChildren) {
  // A second child must not hold the first one's stdin open, or the first
  // would never see end of input.
  auto first = sh("cat >/dev/null; echo done", true);
  auto second = sh("sleep 2");
  first->close_stdin();
  auto status = first->wait_for(1500ms);
  ASSERT_TRUE(status) << "the first child did not see end of input";
  EXPECT_TRUE(status->success());
}

TEST(ChildProcess, ConcurrentWaitAndKillAreSafe) {
  auto child = sh("sleep 30");
  std::thread waiter([&] { child->wait(); });
  std::this_thread::sleep_for(50ms);
  child->kill(SIGTERM);
  waiter.join();
  auto s = child->try_wait();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->signal, SIGTERM);
}

TEST(ChildProcess, AVariableKeptFromChildrenIsLeftOutOfEveryChildsEnvironment) {
  ::setenv("QELVAR_TEST_KEPT", "parent", 1);
  ::setenv("QELVAR_TEST_PASSED", "parent", 1);
  base::keep_from_children("QELVAR_TEST_KEPT");
  const std::string script = "printf '%s|%s|%s' \"${QELVAR_TEST_KEPT-unset}\" \"$QELVAR_TEST_PASSED\" \"${QELVAR_TEST_EXTRA-}\"";
  // Spawned with our environment as it is, and with entries added to it.
  EXPECT_EQ(sh(script)->communicate().out, "unset|parent|");
  base::SpawnOptions o;
  o.argv = {"/bin/sh", "-c", script};
  o.extra_env = {"QELVAR_TEST_EXTRA=extra", "QELVAR_TEST_PASSED=child"};
  std::string error;
  auto child = ChildProcess::spawn(o, &error);
  ASSERT_TRUE(child) << error;
  EXPECT_EQ(child->communicate().out, "unset|child|extra");
  // Our own environment keeps it.
  EXPECT_STREQ(::getenv("QELVAR_TEST_KEPT"), "parent");
  ::unsetenv("QELVAR_TEST_KEPT");
  ::unsetenv("QELVAR_TEST_PASSED");
}
