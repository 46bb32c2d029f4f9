// The record child's pieces with the scripted stand-in helper: the event
// reader, the error-output logger, the control words and the reaper.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "base/child_process.h"
#include "base/log.h"
#include "recorder/broken_pipe_signal.h"
#include "recorder/control_word.h"
#include "recorder/helper_event_reader.h"
#include "recorder/helper_recorder_control.h"
#include "recorder_test_support.h"

namespace {

using namespace recorder;
using namespace std::chrono_literals;
using test_support::EventLog;

class RecordChild : public ::testing::Test {
 protected:
  // A write to a pipe whose reader has gone raises SIGPIPE, which by default ends the whole test
  // program. With the signal ignored the write fails with an error instead, which the broken-pipe
  // test relies on.
  static void SetUpTestSuite() { ignore_broken_pipe_signal(); }

  // Starts the stand-in's `record` with all three streams piped, as the
  // recording start does, and takes it over.
  std::unique_ptr<RecorderControl> start(std::vector<std::string> args, pid_t* pid = nullptr) {
    base::SpawnOptions options;
    options.argv = {FAKE_CAPTURE_HELPER, "record"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.pipe_stdin = true;
    auto child = base::ChildProcess::spawn(options);
    if (!child) throw std::runtime_error("cannot start the stand-in");
    // Read before the move on the next line, after which the child belongs to the control and can
    // no longer be asked.
    if (pid) *pid = child->pid();
    return take_over_record_child(std::move(child), test_support::into(log));
  }

  // Counts instead of asking whether there is one, so that a test can demand exactly one crash or
  // none.
  static std::size_t crashes(const std::vector<CaptureEvent>& events) {
    return std::count_if(events.begin(), events.end(),
                         [](const CaptureEvent& e) { return std::holds_alternative<CaptureCrashed>(e); });
  }

  TempFolder dir;
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
};

TEST_F(RecordChild, EventStreamSkipsBrokenAndOverlongLinesAndEndsInOneCrash) {
  const std::string big_message(1'000'000, 'm');  // a long line that is still within the limit
  // Dropped here: plain text, an empty line, an object without "event", a message with broken
  // UTF-8, and a message of 2 MiB (2u << 20 = 2,097,152 bytes). Kept: a tick ending in "\r\n", the
  // message of 1,000,000 bytes, and a last line without a newline. That leaves five events, and
  // the crash is the sixth.
  const std::string script = std::string(R"({"event":"started","width":1920,"height":1080,"fps":60})") + "\n" +
                             "hello\n\n" + R"({"code":"x"})" + "\n" +
                             R"({"event":"warning","code":"bad","message":")" + "\xff\xfe" + "\"}\n" +
                             R"({"event":"tick","duration":1.5,"paused":false,"micLevel":0.25,"systemLevel":1})" + "\r\n" +
                             R"({"event":"warning","code":"huge","message":")" + std::string(2u << 20, 'h') + "\"}\n" +
                             R"({"event":"warning","code":"long","message":")" + big_message + "\"}\n" +
                             R"({"event":"paused"})" + "\n" + R"({"event":"resumed"})";  // the last line lacks "\n"
  write_file(dir / "events", script);
  auto control = start({"play", (dir / "events").string()});
  // The control is still held here, so the crash comes from the end of the output and not from the
  // release.
  ASSERT_TRUE(log->wait_for_crash());
  control.reset();

  std::this_thread::sleep_for(100ms);  // nothing may follow the crash
  const std::vector<CaptureEvent> expected = {CaptureStarted{1920, 1080}, CaptureTick{1.5, false, 0.25f, 1.0f},
                                              CaptureWarning{"long", big_message}, CapturePaused{},
                                              CaptureResumed{}, CaptureCrashed{}};
  // Compared inside EXPECT_TRUE so that a mismatch prints the number of events and not the
  // million-byte message.
  EXPECT_TRUE(log->events() == expected) << log->events().size() << " events";
}

TEST_F(RecordChild, AFinalEventMeansNoCrashAndLaterLinesStillCount) {
  struct Case {
    std::string script;
    std::string exit_code;
    std::vector<CaptureEvent> expected;
  };
  // What decides is the final event, not the exit code: an error with code 1 gives no crash, while
  // empty output with code 0 does. A "stopped" line cut off in the middle is no event, so that
  // case ends in a crash too. Fields a line leaves out come back as zero, false or empty, as in
  // the tick with only a duration.
  const std::vector<Case> cases = {
      {R"({"event":"error","code":"permission_denied","message":"没有屏幕录制权限"})" "\n", "1",
       {CaptureError{"permission_denied", "没有屏幕录制权限"}}},
      {R"({"event":"started","width":8,"height":6})" "\n" R"({"event":"stopped","path":"\/r\/a.mov","fps":30})" "\n"
       R"({"event":"tick","duration":9})" "\n",
       "0",
       {CaptureStarted{8, 6}, CaptureStopped{"/r/a.mov", 0, 0, 0, 30, ""}, CaptureTick{9, false, 0, 0}}},
      {R"({"event":"cancelled"})", "0", {CaptureCancelled{}}},
      {"", "0", {CaptureCrashed{}}},
      {R"({"event":"started","width":8,"height":6})" "\n" R"({"event":"stopped")", "0",
       {CaptureStarted{8, 6}, CaptureCrashed{}}},
  };
  for (const Case& c : cases) {
    // Set before `start`, which binds the handler to the current log. An event still coming from
    // the previous case then lands in the old log and not in this one.
    log = std::make_shared<EventLog>();
    write_file(dir / "events", c.script);
    auto control = start({"play", (dir / "events").string(), c.exit_code});
    ASSERT_TRUE(log->wait_for_count(c.expected.size())) << c.script;
    control.reset();
    std::this_thread::sleep_for(150ms);  // a crash would come right after the end of the output
    EXPECT_TRUE(log->events() == c.expected) << c.script << " gave " << log->events().size() << " events";
  }
}

TEST_F(RecordChild, ErrorOutputIsDrainedAndLoggedLineByLine) {
  // Opened before the child starts, so that its first error line already finds the file.
  base::log::open_file(dir / "logs");
  auto control = start({"stderr-flood"});
  // The stopped event comes after the megabyte of error output: it only
  // arrives when the logger kept the pipe from filling up.
  ASSERT_TRUE(log->wait_for([](const CaptureEvent& e) { return std::holds_alternative<CaptureStopped>(e); }));
  control.reset();

  std::string text;
  // The stopped event says nothing about how far the logger has got, as the two travel through
  // different pipes. The file is therefore polled for the last line, for up to 200 × 25 ms = 5 s.
  for (int i = 0; i < 200 && text.find("最后一行") == std::string::npos; ++i) {
    std::this_thread::sleep_for(25ms);
    text = read_file(dir / "logs" / "qelvar.log");
  }
  EXPECT_NE(text.find("[qelvar_lib::recorder][WARN] [capture] 最后一行\n"), std::string::npos) << text.substr(0, 300);
  EXPECT_EQ(text.find("xxxxxxxx"), std::string::npos);  // the over-long line is left out
  EXPECT_LT(text.size(), 4096u);
  EXPECT_EQ(crashes(log->events()), 0u);
}

TEST_F(RecordChild, ControlWordsReachTheChildByteForByte) {
  const auto received = dir / "stdin";
  auto control = start({"echo-stdin", received.string()});
  // Another child started meanwhile must not hold the recording's input open.
  base::SpawnOptions other;
  other.argv = {"sleep", "30"};
  auto bystander = base::ChildProcess::spawn(other);
  ASSERT_TRUE(bystander);

  std::string error;
  EXPECT_TRUE(control->pause(&error)) << error;
  EXPECT_TRUE(control->resume(&error)) << error;
  EXPECT_TRUE(control->stop(&error)) << error;
  EXPECT_TRUE(control->cancel(&error)) << error;
  const auto released = std::chrono::steady_clock::now();
  control.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - released, 100ms);  // the release never waits

  // Closing its input ends the stand-in, whose output then ends.
  ASSERT_TRUE(log->wait_for_crash(3s));
  EXPECT_EQ(read_file(received), "pause\nresume\nstop\ncancel\n");
  // The bystander still runs, so the input ended while another child was alive.
  EXPECT_FALSE(bystander->try_wait());
}

TEST_F(RecordChild, ControlWordAfterTheHelperExitedFailsWithBrokenPipe) {
  auto control = start({"exit-now"});
  ASSERT_TRUE(log->wait_for_crash());
  std::string error;
  bool sent = true;
  // The end of the output does not prove that the child's end of the input pipe is closed already,
  // so a first write may still succeed. The word is sent again every 10 ms until one fails, for at
  // most about 2 s.
  for (int i = 0; i < 200 && sent; ++i) {
    sent = control->stop(&error);
    if (sent) std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(sent);
  EXPECT_EQ(error, "Broken pipe");

  error.clear();
  // An empty descriptor has no pipe to write to, so the answer is the program's own text and not
  // the system's.
  EXPECT_FALSE(send_control(base::UniqueFd(), "stop", &error));
  EXPECT_EQ(error, "录制已结束");
}

TEST_F(RecordChild, HelperThatIgnoresStopIsKilledAboutFiveSecondsAfterItsRelease) {
  pid_t pid = 0;
  auto control = start({"ignore-stop"}, &pid);
  ASSERT_TRUE(log->wait_for([](const CaptureEvent& e) { return std::holds_alternative<CaptureStarted>(e); }));
  EXPECT_TRUE(control->stop());

  const auto released = std::chrono::steady_clock::now();
  control.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - released, 100ms);

  // Alive (and not yet a zombie) well into the grace period, gone after it.
  std::this_thread::sleep_for(4s);
  // Signal 0 delivers nothing and only checks that the process exists. It succeeds for a zombie as
  // well, which is why the state is read next.
  EXPECT_EQ(::kill(pid, 0), 0);
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // The stat line begins with the pid, the name in parentheses and the state letter, so the third
  // word read is the state.
  std::string field;
  stat >> field >> field >> field;
  EXPECT_NE(field, "Z");
  EXPECT_FALSE(log->wait_for_crash(0ms));

  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() - released < 10s) std::this_thread::sleep_for(20ms);
  const auto gone_after = std::chrono::steady_clock::now() - released;
  EXPECT_EQ(::kill(pid, 0), -1);  // killed and collected: no zombie left
  // The clock started just before the release. A kill at 5 s is noticed by the next 20 ms poll, at
  // about 5.02 s, well inside both bounds.
  EXPECT_GE(gone_after, 4900ms);
  EXPECT_LT(gone_after, 7s);
  ASSERT_TRUE(log->wait_for_crash(2s));
  EXPECT_EQ(crashes(log->events()), 1u);
}

}  // namespace
