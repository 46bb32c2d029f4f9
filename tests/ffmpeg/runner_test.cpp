// The ffmpeg runner: progress, the outcome texts (from stand-in tools for
// what the real one cannot be made to do), cancellation, and that no ffmpeg
// outlives the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/child_process.h"
#include "ffmpeg/find_tool.h"
#include "ffmpeg/media_path.h"
#include "ffmpeg/run_ffmpeg.h"
#include "media_fixtures.h"

namespace {

using namespace ffmpeg;
using test_support::MediaFixtures;
using test_support::write_script;
using test_support::ffmpeg_children;
using test_support::process_gone;

struct Call {
  double fraction;
  std::optional<double> remaining;
};

// Collects the progress calls of one run (they come on the runner's thread).
struct Calls {
  std::mutex mutex;
  std::vector<Call> calls;
  ProgressCallback callback() {
    return [this](double f, std::optional<double> r) {
      std::lock_guard lock(mutex);
      calls.push_back({f, r});
    };
  }
};

class StandIn : public ::testing::Test {
 protected:
  // Runs a stand-in ffmpeg with `body` as its script.
  shell::Outcome run(const std::string& body, double clip = 10) {
    ScopedEnv tool(ffmpeg_override_variable, write_script(dir_ / "ffmpeg", body).c_str());
    return run_ffmpeg({"-i", "x"}, clip, cancel_, calls_.callback());
  }
  TempFolder dir_;
  std::atomic<bool> cancel_{false};
  Calls calls_;
};

TEST_F(StandIn, FailureTexts) {
  struct Case {
    const char* script;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {"printf 'first problem\\nsecond problem\\n\\n' >&2; exit 1\n", "处理失败：second problem"},
           {"printf 'only line\\r\\n  \\r\\n' >&2; exit 3\n", "处理失败：only line"},
           {"printf '  indented  \\n' >&2; exit 1\n", "处理失败：  indented  "},
           {"exit 1\n", "处理失败：未知错误"},
           {"printf '\\n \\n\\t\\n' >&2; exit 1\n", "处理失败：未知错误"},
           {"printf 'bad \\377 bytes\\n' >&2; exit 1\n", "处理失败：未知错误"},
           {"echo 'killed itself' >&2; kill -9 $$\n", "处理失败：killed itself"},
       }) {
    const shell::Outcome out = run(c.script);
    ASSERT_FALSE(out) << c.script;
    EXPECT_EQ(out.error(), c.message) << c.script;
  }
  // A failed run reports no final progress.
  EXPECT_TRUE(calls_.calls.empty());
}

TEST_F(StandIn, CommandLineAndProgress) {
  const auto args_file = dir_ / "args";
  const shell::Outcome out = run("printf '%s\\n' \"$@\" > '" + args_file.string() +
                                     "'\n"
                                     "echo out_time_us=N/A; echo progress=continue\n"
                                     "echo out_time_us=2500000; echo 'out_time_us=  5000000 '\n"
                                     "echo out_time=00:00:05; echo out_time_us=junk\n"
                                     "printf 'out_time_us=20000000'\n",  // the last line lacks its line feed
                                 10);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(read_file(args_file),
            "-hide_banner\n-nostdin\n-y\n-loglevel\nerror\n-progress\npipe:1\n-nostats\n-i\nx\n");
  ASSERT_EQ(calls_.calls.size(), 4u);
  EXPECT_DOUBLE_EQ(calls_.calls[0].fraction, 0.25);
  EXPECT_DOUBLE_EQ(calls_.calls[1].fraction, 0.5);
  EXPECT_DOUBLE_EQ(calls_.calls[2].fraction, 1.0);  // clamped
  // The script is far quicker than half a second: no remaining time yet.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(calls_.calls[i].remaining);
  // Success always ends with (1, 0).
  EXPECT_EQ(calls_.calls[3].fraction, 1.0);
  EXPECT_EQ(calls_.calls[3].remaining, 0.0);
}

TEST_F(StandIn, RemainingTimeOnceHalfASecondHasPassedAndAZeroClipCountsAMillisecond) {
  ASSERT_TRUE(run("echo out_time_us=100; sleep 0.6; echo out_time_us=2500000\n", 10));
  ASSERT_EQ(calls_.calls.size(), 3u);
  EXPECT_FALSE(calls_.calls[0].remaining);
  ASSERT_TRUE(calls_.calls[1].remaining);
  // elapsed ÷ 0.25 − elapsed = 3 × elapsed, with elapsed > 0.5 s
  EXPECT_GT(*calls_.calls[1].remaining, 1.5);

  calls_.calls.clear();
  ASSERT_TRUE(run("echo out_time_us=999; echo out_time_us=1000\n", 0));
  ASSERT_EQ(calls_.calls.size(), 3u);
  EXPECT_DOUBLE_EQ(calls_.calls[0].fraction, 0.999);
  EXPECT_DOUBLE_EQ(calls_.calls[1].fraction, 1.0);
}

TEST_F(StandIn, ProgressFromTheInputUntilTheToolReportsItself) {
  // A tool that reads 1000 of the input's 4000 bytes, says nothing for a
  // while, then reports its own progress.
  const auto input = dir_ / "input.bin";
  write_file(input, std::string(4000, 'x'));
  ScopedEnv tool(ffmpeg_override_variable,
                 write_script(dir_ / "ffmpeg", "exec 3< '" + input.string() +
                                                   "'\ndd bs=1000 count=1 status=none <&3 >/dev/null\nsleep 0.4\n"
                                                   "echo out_time_us=1000000\nsleep 0.3\n")
                     .c_str());
  // The clip is 4 s to 8 s of a 10 s input: 1000 bytes are 2.5 s, before it.
  ASSERT_TRUE(run_ffmpeg({}, 4, cancel_, calls_.callback(), InputProgress{input.string(), 10, 0, 10}));
  ASSERT_GE(calls_.calls.size(), 3u);
  EXPECT_DOUBLE_EQ(calls_.calls[0].fraction, 0.25);
  EXPECT_DOUBLE_EQ(calls_.calls[calls_.calls.size() - 2].fraction, 0.25);  // the tool's own 1 s of 4
  EXPECT_EQ(calls_.calls.back().fraction, 1.0);

  calls_.calls.clear();
  ASSERT_TRUE(run_ffmpeg({}, 4, cancel_, calls_.callback(), InputProgress{input.string(), 10, 4, 8}));
  for (const Call& c : calls_.calls) EXPECT_TRUE(c.fraction == 0.25 || c.fraction == 1.0) << c.fraction;
}

TEST_F(StandIn, MissingToolCannotStart) {
  ScopedEnv tool(ffmpeg_override_variable, (dir_ / "no-such-ffmpeg").c_str());
  const shell::Outcome out = run_ffmpeg({"-version"}, 1, cancel_, calls_.callback());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "无法启动 ffmpeg");
}

TEST_F(StandIn, CancelWinsOverAnyExitStatus) {
  // Set after the last line but before the end is seen: cancelled although
  // the tool would have succeeded.
  const shell::Outcome out = [&] {
    ScopedEnv tool(ffmpeg_override_variable,
                   write_script(dir_ / "ffmpeg", "echo out_time_us=1000000; exec 1>&-; sleep 0.3\n").c_str());
    return run_ffmpeg({}, 1, cancel_, [&](double, std::optional<double>) { cancel_ = true; });
  }();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "已取消");
}

TEST_F(StandIn, CancelEndsATrackThatPrintsNothing) {
  // A tool that says nothing for half a minute (a palette being made, a slow
  // seek): the flag is still seen within a poll, not at the next line.
  std::thread setter([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel_ = true;
  });
  const auto started = std::chrono::steady_clock::now();
  const shell::Outcome out = run("exec sleep 30\n");
  setter.join();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "已取消");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(RealFfmpeg, ProgressRisesAndEndsAtOne) {
  TempFolder dir;
  const std::string source = MediaFixtures::get().h264();
  std::atomic<bool> cancel{false};
  Calls calls;
  const shell::Outcome out =
      run_ffmpeg({"-i", file_argument(source), "-c:v", "libx264", "-preset", "ultrafast", "-an",
                  file_argument((dir / "out.mp4").string())},
                 2.0, cancel, calls.callback());
  ASSERT_TRUE(out) << out.error();
  ASSERT_GE(calls.calls.size(), 2u);
  for (std::size_t i = 1; i < calls.calls.size(); ++i) EXPECT_GE(calls.calls[i].fraction, calls.calls[i - 1].fraction);
  EXPECT_EQ(calls.calls.back().fraction, 1.0);
  EXPECT_EQ(calls.calls.back().remaining, 0.0);
  EXPECT_GT(std::filesystem::file_size(dir / "out.mp4"), 0u);
}

TEST(RealFfmpeg, ErrorTextOfTheRealTool) {
  TempFolder dir;
  std::atomic<bool> cancel{false};
  const shell::Outcome out = run_ffmpeg({"-i", file_argument((dir / "missing.mp4").string()),
                                         file_argument((dir / "out.mp4").string())},
                                        1, cancel, nullptr);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "处理失败：" + file_argument((dir / "missing.mp4").string()) + ": No such file or directory");
}

TEST(RealFfmpeg, CancelKillsTheToolAndEveryRunIsReaped) {
  TempFolder dir;
  std::atomic<bool> cancel{false};
  std::vector<pid_t> seen;
  const shell::Outcome out = run_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=600", "-c:v", "libx264", "-preset", "ultrafast",
       file_argument((dir / "out.mp4").string())},
      600, cancel, [&](double fraction, std::optional<double>) {
        if (fraction > 0 && !cancel) {
          seen = ffmpeg_children();
          cancel = true;
        }
      });
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "已取消");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(process_gone(seen[0]));
  EXPECT_TRUE(ffmpeg_children().empty());
}

TEST(QuitDuringARun, NoFfmpegOutlivesTheProgram) {
  // A forked copy of this test program plays the program: it ends (exit, as
  // a quit does) while a worker thread runs a long encode. No other thread
  // of ours runs at the fork.
  TempFolder dir;
  const auto pid_file = dir / "pid";
  const auto output = dir / "out.mp4";
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    std::atomic<bool> cancel{false};
    std::atomic<bool> running{false};
    std::thread worker([&] {
      (void)run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=600", "-c:v", "libx264",
                        "-preset", "ultrafast", file_argument(output.string())},
                       600, cancel, [&](double f, std::optional<double>) { if (f > 0) running = true; });
    });
    worker.detach();
    for (int i = 0; i < 1000 && !running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto pids = ffmpeg_children();
    write_file(pid_file, pids.size() == 1 ? std::to_string(pids[0]) : "");
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string pid_text = read_file(pid_file);
  ASSERT_FALSE(pid_text.empty()) << "the encode did not start";
  const pid_t pid = std::stoi(pid_text);
  bool gone = false;
  for (int i = 0; i < 500 && !(gone = process_gone(pid)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gone) << "ffmpeg " << pid << " still runs after the program ended";
  if (!gone) ::kill(pid, SIGKILL);
}

TEST(QuitDuringARun, NoChildStartsOnceTheExitCleanUpRan) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        base::kill_all_children();
        base::SpawnOptions options;
        options.argv = {"/bin/true"};
        std::string error;
        const bool refused = base::ChildProcess::spawn(options, &error) == nullptr;
        std::_Exit(refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
