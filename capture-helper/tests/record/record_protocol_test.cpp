// The record protocol through the real program: configurations good and
// bad, every control word, the end of input and the signals, and exactly one
// final event with its exit status.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "media_checks.h"
#include "recording_session.h"

namespace rectest {
namespace {

namespace fs = std::filesystem;

// Each test runs the helper in a RecordingSession, drives it with control words, signals or a
// closed input, waits for the exit and then reads back the events that came. The fixture gives the
// test a folder for its movies and one Painter that lives as long as the test, so all sessions of
// a test that loops over cases record the same painter. Tests that look at the whole output finish
// with expect_clean_protocol, which has to come after the exit, because it judges the last line.
class RecordProtocol : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_folder(); }
  // Only joins the path and creates neither folder nor file. Calls without a name all give the
  // same path, so cases that use it in a loop record over each other in turn.
  std::string movie(const std::string& name = "raw/movie.mov") const { return dir_ + "/" + name; }

  // Every line of output is one JSON object naming one of the events, and
  // exactly one final event came, last.
  static void expect_clean_protocol(const RecordingSession& s) {
    static const std::set<std::string> names = {"started", "tick", "paused", "resumed",
                                                "warning", "error", "stopped", "cancelled"};
    const auto lines = s.lines();
    // A fatal assertion leaves only this function, not the test that called it. It is needed here
    // because the last line is read below, which an empty list does not have.
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
      // With exceptions turned off, a line that is no JSON parses to a discarded value. That is
      // not an object, so the next check fails and shows the line, where an exception would have
      // ended the test without it.
      const Json e = Json::parse(line, nullptr, false);
      ASSERT_TRUE(e.is_object()) << line;
      EXPECT_TRUE(names.count(e.value("event", ""))) << line;
      // The search covers the whole line, string values included: a message with an ASCII colon
      // followed by a space would count as not compact too.
      EXPECT_EQ(line.find(": "), std::string::npos) << "not compact: " << line;
    }
    EXPECT_EQ(s.final_event_count(), 1);
    // The count alone does not prove the order: a "tick" behind "stopped" would still count one
    // final event, and only this look at the last line catches it.
    const std::string last = Json::parse(lines.back()).value("event", "");
    EXPECT_TRUE(last == "stopped" || last == "cancelled" || last == "error") << lines.back();
  }

  std::string dir_;
  Painter painter_;
};

TEST_F(RecordProtocol, BadConfigurationsAreRefusedBeforeAnythingStarts) {
  // Most texts are valid JSON with one thing wrong: no output, a number for the path, a fractional
  // frame rate, a negative display, a region without its height, a string for a flag, an array at
  // the top.
  const struct {
    const char* text;
    bool on_stdin;
  } cases[] = {
      {"{}", false},
      {"not json", false},
      {R"({"output":5})", false},
      {R"({"output":"/tmp/x.mov","fps":30.5})", false},
      {R"({"output":"/tmp/x.mov","displayId":-1})", false},
      {R"({"output":"/tmp/x.mov","rect":{"x":0,"y":0,"width":100}})", false},
      {R"({"output":"/tmp/x.mov","systemAudio":"yes"})", false},
      {"[1,2]", true},
      {"", true},  // end of input before any configuration
  };
  for (const auto& k : cases) {
    RecordingSession s(k.text, k.on_stdin);
    // The empty case is about input that ends before a configuration comes, so the input has to be
    // closed by hand. "[1,2]" is refused with the input left open.
    if (k.on_stdin && std::string(k.text).empty()) s.close_input();
    EXPECT_EQ(s.wait_exit(), 1) << k.text;
    const auto lines = s.lines();
    // Exactly one line means that no "started" or "tick" slipped out before the refusal; it also
    // makes the access to the first line below valid.
    ASSERT_EQ(lines.size(), 1u) << k.text;
    const Json e = Json::parse(lines[0]);
    EXPECT_EQ(e["event"], "error");
    EXPECT_EQ(e["code"], "bad_config") << k.text;
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the message begins with the prefix; the detail after it is left open.
    EXPECT_EQ(e["message"].get<std::string>().rfind("参数无效：", 0), 0u) << e.dump();
  }
}

TEST_F(RecordProtocol, SetUpFailuresEndWithTheirErrorAndStatus1) {
  // Mode 0500 lets the owner list and enter the folder but create nothing in it.
  ASSERT_EQ(::mkdir((dir_ + "/locked").c_str(), 0500), 0);
  // A path that runs through an ordinary file cannot be made into folders, not even by root, so
  // this case needs no exception below.
  std::FILE* f = std::fopen((dir_ + "/plain-file").c_str(), "w");
  std::fclose(f);
  const bool root = ::geteuid() == 0;  // root writes into read-only folders
  struct Case {
    const char* what;
    Json config;
    const char* code;
  };
  std::vector<Case> cases = {
      {"unknown window", Json{{"output", movie()}, {"windowId", 4242}}, "window_not_found"},
      {"region off the display", Json{{"output", movie()}, {"rect", {{"x", 5000.0}, {"y", 0.0}, {"width", 100.0}, {"height", 100.0}}}}, "rect_too_small"},
      {"region under 4 points", Json{{"output", movie()}, {"rect", {{"x", 0.0}, {"y", 0.0}, {"width", 3.9}, {"height", 100.0}}}}, "rect_too_small"},
      {"folder below a file", Json{{"output", dir_ + "/plain-file/sub/movie.mov"}}, "start_failed"},
  };
  // Permission bits do not hold root back: the recording would start there and the expected error
  // would never come.
  if (!root) cases.push_back({"read-only folder", Json{{"output", dir_ + "/locked/movie.mov"}}, "start_failed"});
  for (const auto& k : cases) {
    RecordingSession s(k.config);
    EXPECT_EQ(s.wait_exit(), 1) << k.what;
    const auto error = s.wait_for("error", 1s);
    ASSERT_TRUE(error) << k.what << ": " << s.error_output();
    EXPECT_EQ((*error)["code"], k.code) << k.what << ": " << error->dump();
    EXPECT_FALSE((*error)["message"].get<std::string>().empty());
    // The process has ended, so a wait of 0 ms just looks through what it has already said.
    EXPECT_FALSE(s.wait_for("started", 0ms)) << k.what;
    expect_clean_protocol(s);
  }
}

TEST_F(RecordProtocol, EveryWayOfStoppingGivesStoppedWithItsReason) {
  const struct {
    const char* what;
    std::function<void(RecordingSession&)> stop;
    const char* reason;
  } cases[] = {
      {"stop word", [](RecordingSession& s) { s.send("stop"); }, "user"},
      {"stop word with spaces", [](RecordingSession& s) { s.send(" \tstop  "); }, "user"},
      {"end of input", [](RecordingSession& s) { s.close_input(); }, "parent_exit"},
      {"SIGTERM", [](RecordingSession& s) { s.signal(SIGTERM); }, "signal"},
      {"SIGINT", [](RecordingSession& s) { s.signal(SIGINT); }, "signal"},
      {"SIGHUP", [](RecordingSession& s) { s.signal(SIGHUP); }, "signal"},
      {"two stops", [](RecordingSession& s) { s.send("stop\nstop"); }, "user"},
      {"stop, then SIGTERM while stopping", [](RecordingSession& s) {
         s.send("stop");
         std::this_thread::sleep_for(50ms);  // the word reaches the recorder first
         s.signal(SIGTERM);
       }, "user"},
  };
  for (const auto& k : cases) {
    // The distance from the start of the array is the case's index, giving raw/0.mov, raw/1.mov
    // and so on. This holds only while k is a reference into the array. With a path per case, the
    // probe below cannot pass on an earlier case's movie.
    const std::string path = movie(std::string("raw/") + std::to_string(&k - cases) + ".mov");
    RecordingSession s(light_config(path));
    ASSERT_TRUE(s.wait_for("started")) << k.what << s.error_output();
    std::this_thread::sleep_for(600ms);
    k.stop(s);
    EXPECT_EQ(s.wait_exit(), 0) << k.what << s.error_output();
    const auto stopped = s.wait_for("stopped", 0ms);
    ASSERT_TRUE(stopped) << k.what;
    // The first request decides the reason: a SIGTERM that follows the stop word still leaves
    // "user".
    EXPECT_EQ((*stopped)["reason"], k.reason) << k.what;
    EXPECT_EQ((*stopped)["path"], path);
    // 600 ms at 30 frames a second is about 18 frames; asking for more than 5 leaves room for a
    // slow machine.
    EXPECT_GT((*stopped)["frames"].get<int>(), 5) << k.what;
    EXPECT_EQ((*stopped)["audioTracks"], Json::array());
    EXPECT_TRUE(probe(path).is_object()) << k.what;
    expect_clean_protocol(s);
  }
}

TEST_F(RecordProtocol, StartedCarriesTheMovieAndAnExistingFileIsReplaced) {
  const std::string path = movie("nested/deeper/movie.mov");  // missing folders are made
  // The old file is planted with fopen, which makes no folders, so its folder has to exist first.
  fs::create_directories(dir_ + "/nested/deeper");
  { std::FILE* f = std::fopen(path.c_str(), "w"); std::fputs("old", f); std::fclose(f); }
  Json config = light_config(path);
  config["displayId"] = 987654;  // unknown: the first display is recorded
  config["quality"] = "ultra";
  config["fps"] = 500;           // more than 120
  RecordingSession s(config);
  const auto started = s.wait_for("started");
  ASSERT_TRUE(started) << s.error_output();
  EXPECT_EQ((*started)["width"], 480);
  EXPECT_EQ((*started)["height"], 270);
  EXPECT_EQ((*started)["fps"], 120);
  EXPECT_EQ((*started)["codec"], "h264");
  EXPECT_EQ((*started)["bitrate"], 3'000'000);  // 0.14 × 480 × 270 × 120 = 2,177,280, raised
  EXPECT_EQ((*started)["systemAudio"], false);
  EXPECT_EQ((*started)["microphone"], false);
  s.send("stop");
  EXPECT_EQ(s.wait_exit(), 0);
  // The planted file held 3 bytes, so this size can only come from the new movie.
  EXPECT_GT(fs::file_size(path), 1000u);
}

TEST_F(RecordProtocol, ControlWordsPauseResumeAndUnknownLines) {
  RecordingSession s(light_config(movie()));
  ASSERT_TRUE(s.wait_for("started")) << s.error_output();
  // Control words are case-sensitive: this one is unknown and comes back as the warning's message.
  // The blank lines after it are passed over in silence, which the count of one warning at the end
  // confirms.
  s.send("PAUSE");
  s.send("");
  s.send("   ");
  s.send("resume");  // not paused: ignored without an event
  const auto warning = s.wait_for("warning", 2s);
  ASSERT_TRUE(warning);
  EXPECT_EQ((*warning)["code"], "unknown_command");
  EXPECT_EQ((*warning)["message"], "PAUSE");
  s.send(" pause\t");
  const auto paused = s.wait_for("paused", 2s);
  ASSERT_TRUE(paused);
  // Long enough for at least two ticks to arrive during the pause, which the check on paused_ticks
  // needs.
  std::this_thread::sleep_for(700ms);
  s.send("pause");  // already paused: ignored
  s.send("resume");
  const auto resumed = s.wait_for("resumed", 2s);
  ASSERT_TRUE(resumed);
  // The two events are some 700 ms apart on the clock, yet the movie's time must not have moved
  // between them.
  EXPECT_NEAR((*paused)["duration"].get<double>(), (*resumed)["duration"].get<double>(), 0.02);
  std::this_thread::sleep_for(300ms);
  s.send("stop");
  EXPECT_EQ(s.wait_exit(), 0);
  // Ticks while paused carry the pause flag and stand still.
  std::vector<double> paused_ticks;
  int pauses = 0, resumes = 0, warnings = 0;
  for (const auto& e : s.events()) {
    // The event name is tested first: only then is the pause flag read, since a constant JSON
    // object must not be indexed with a key it lacks.
    if (e["event"] == "tick" && e["paused"] == true) paused_ticks.push_back(e["duration"]);
    pauses += e["event"] == "paused";
    resumes += e["event"] == "resumed";
    warnings += e["event"] == "warning";
  }
  // "pause" and "resume" were each sent twice, but the repeat and the early resume change nothing
  // and so give no event.
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(resumes, 1);
  EXPECT_EQ(warnings, 1);
  ASSERT_GE(paused_ticks.size(), 2u);
  for (double d : paused_ticks) EXPECT_NEAR(d, (*paused)["duration"].get<double>(), 0.02);
  expect_clean_protocol(s);
}

TEST_F(RecordProtocol, CancelRemovesTheMovie) {
  const struct {
    const char* what;
    const char* words;
  } cases[] = {{"cancel", "cancel"}, {"cancel right after stop", "stop\ncancel"}, {"cancel while paused", "pause\ncancel"}};
  for (const auto& k : cases) {
    const std::string path = movie(std::string("raw/c") + std::to_string(&k - cases) + ".mov");
    RecordingSession s(light_config(path));
    ASSERT_TRUE(s.wait_for("started")) << k.what;
    std::this_thread::sleep_for(400ms);
    // Two words in one send arrive as two lines, one straight after the other, which leaves the
    // recorder hardly any time between them.
    s.send(k.words);
    EXPECT_EQ(s.wait_exit(), 0) << k.what;
    // A cancel right behind a stop still discards the movie unless the
    // finishing step ran between the two, which a busy machine may allow:
    // then the movie is kept, and either way there is one ending.
    if (k.words == std::string("stop\ncancel") && s.wait_for("stopped", 0ms)) {
      EXPECT_TRUE(fs::exists(path)) << k.what;
    } else {
      EXPECT_TRUE(s.wait_for("cancelled", 0ms)) << k.what;
      EXPECT_FALSE(fs::exists(path)) << k.what;
    }
    expect_clean_protocol(s);
  }
}

TEST_F(RecordProtocol, StopOrCancelBeforeTheFirstFrameStillEndsProperly) {
  // Both lines wait on standard input before the recorder has set up.
  const Json config = light_config(movie());
  {
    // The configuration is dumped without indentation and so fills a single line; the newline ends
    // it and "stop" is the next line. With no frame recorded there is no movie to finish, so the
    // stop ends as an error with status 1.
    RecordingSession s(config.dump() + "\nstop", true);
    EXPECT_EQ(s.wait_exit(), 1);
    const auto error = s.wait_for("error", 0ms);
    ASSERT_TRUE(error) << s.error_output();
    EXPECT_EQ((*error)["code"], "no_frames");
    EXPECT_FALSE(s.wait_for("started", 0ms));
    EXPECT_FALSE(fs::exists(movie()));
    expect_clean_protocol(s);
  }
  {
    // The same timing with "cancel" is a success: nothing was to be kept, so the lack of frames
    // does not matter.
    RecordingSession s(config.dump() + "\ncancel", true);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_TRUE(s.wait_for("cancelled", 0ms));
    EXPECT_FALSE(fs::exists(movie()));
    expect_clean_protocol(s);
  }
}

TEST_F(RecordProtocol, ConfigurationOnStandardInputThenControlWords) {
  RecordingSession s(light_config(movie()).dump(), true);
  ASSERT_TRUE(s.wait_for("started")) << s.error_output();
  std::this_thread::sleep_for(500ms);
  s.send("stop");
  EXPECT_EQ(s.wait_exit(), 0);
  // The input stayed open after the configuration. Had it ended there, the reason would be
  // "parent_exit".
  EXPECT_EQ((*s.wait_for("stopped", 0ms))["reason"], "user");
}

TEST_F(RecordProtocol, WithoutASoundServer) {
  // The picture is recorded all the same: a warning, no track for the sound.
  const Env no_server = {{"PULSE_SERVER", "unix:" + dir_ + "/no-such-socket"}};
  const struct {
    const char* key;
    const char* code;
    const char* started_key;
  } cases[] = {
      {"systemAudio", "system_audio_unavailable", "systemAudio"},
      {"microphone", "mic_denied", "microphone"},
  };
  for (const auto& c : cases) {
    Json config = light_config(movie());
    config[c.key] = true;
    // The environment change reaches only the helper; its sound client is pointed at a socket that
    // does not exist.
    RecordingSession s(config.dump(), false, no_server);
    const auto warning = s.wait_for("warning");
    ASSERT_TRUE(warning) << c.key << s.transcript();
    EXPECT_EQ((*warning)["code"], c.code);
    if (std::string(c.code) == "mic_denied") {
      EXPECT_EQ((*warning)["message"], "没有麦克风权限，本次不录麦克风");
    } else {
      EXPECT_NE((*warning)["message"].get<std::string>().find("本次只录画面"), std::string::npos);
    }
    const auto started = s.wait_for("started");
    ASSERT_TRUE(started) << c.key << s.transcript();
    // The flag tells what is really recorded, not what the configuration asked for.
    EXPECT_EQ((*started)[c.started_key], false);
    std::this_thread::sleep_for(500ms);
    s.send("stop");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ((*s.wait_for("stopped", 0ms))["audioTracks"], Json::array());
    EXPECT_TRUE(streams_of(probe(movie()), "audio").empty());
    EXPECT_EQ(streams_of(probe(movie()), "video").size(), 1u);
    expect_clean_protocol(s);
  }
}

// A region in points covers what it covers for the main program's toolkit,
// which takes its scale from the settings manager unless GDK_SCALE is set.
TEST_F(RecordProtocol, ARegionInPointsFollowsTheDesktopScale) {
  test_support::Fixture owner({CAPTURE_XSETTINGS_OWNER, "Gdk/WindowScalingFactor=2"});
  // The helper may start only once the setting is in place, or it could read the scale too early.
  // The owner stays alive through both cases.
  ASSERT_EQ(owner.read_line(), "ready");
  const Json config{{"output", movie()}, {"fps", 10}, {"rect", {{"x", 0.0}, {"y", 0.0}, {"width", 240.0}, {"height", 135.0}}}};
  struct Case {
    Env env;
    int width, height;
  };
  // At scale 2 the region of 240 × 135 points becomes 480 × 270 pixels. GDK_SCALE=1 wins over the
  // setting: 240 × 135, with the height floored to the even 134.
  for (const Case& c : {Case{{}, 480, 270}, Case{{{"GDK_SCALE", "1"}}, 240, 134}}) {
    RecordingSession s(config.dump(), false, c.env);
    const auto started = s.wait_for("started");
    ASSERT_TRUE(started) << s.transcript();
    EXPECT_EQ((*started)["width"], c.width);
    EXPECT_EQ((*started)["height"], c.height);
    s.send("cancel");
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

TEST_F(RecordProtocol, AMicrophoneThatCannotBeFoundLeavesASilentTrack) {
  // The server answers, but its default input is a sink's monitor: no microphone.
  ASSERT_EQ(test_support::run({"pactl", "set-default-source", "speakers.monitor"}).exit_code, 0);
  Json config = light_config(movie());
  config["microphone"] = true;
  RecordingSession s(config);
  const auto warning = s.wait_for("warning");
  const auto started = s.wait_for("started");
  // The default input is put back before the first assertion that can leave the test, so that a
  // failure here does not hand the changed default to the tests that follow.
  test_support::run({"pactl", "set-default-source", "ci_mic"});
  ASSERT_TRUE(warning) << s.error_output();
  EXPECT_EQ((*warning)["code"], "mic_unavailable");
  EXPECT_EQ((*warning)["message"], "找不到可用的麦克风");
  ASSERT_TRUE(started);
  EXPECT_EQ((*started)["microphone"], true);  // the track is there, it stays silent
  // The silent track must not hold the movie back: its first fragment is on
  // disk while the recording runs, not only once it stops.
  std::this_thread::sleep_for(3s);
  std::error_code ec;
  EXPECT_GT(fs::file_size(movie(), ec), 4096u) << "nothing written after 3 s of recording";
  s.send("stop");
  EXPECT_EQ(s.wait_exit(), 0);
  // A track without a microphone behind it is listed as "mic-silent", not "mic". Unlike the case
  // without a sound server, the movie does hold an audio track.
  EXPECT_EQ((*s.wait_for("stopped", 0ms))["audioTracks"], Json::array({"mic-silent"}));
  EXPECT_EQ(streams_of(probe(movie()), "audio").size(), 1u);
}

}  // namespace
}  // namespace rectest
