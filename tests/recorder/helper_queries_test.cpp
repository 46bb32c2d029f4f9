/*
 * Checks the queries that run the helper and turn its JSON into windows, microphones and
 * permissions, and the opening of the system's settings. A fake helper gives a set output and exit
 * code for each command and records its calls, so a test can check both the parsed result and the
 * command line sent. Window and microphone lists are strict and come back empty on one bad
 * element, while permissions fall back field by field. The settings tests put a shell script on
 * PATH in place of the real program and read what it wrote.
 */
#include "recorder/helper_queries.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "base/json_util.h"
#include "base/child_process.h"
#include "recorder/privacy_settings.h"
#include "recorder/window_info_json.h"
#include "recorder_test_support.h"

namespace {

using namespace recorder;
using test_support::FakeHelper;

// One valid element without the list's brackets, so that tests can put others beside it. Its pid
// is a key the parser passes over, and its y is a negative integer where the other numbers are
// decimals.
const char* const good_window =
    R"({"app":"XLogo","height":125.0,"id":4194305,"pid":77,"title":"xlogo","width":102.0,"x":909.0,"y":-3})";

TEST(WindowQuery, ListsTheHelpersWindowsWithoutOurOwn) {
  FakeHelper helper;
  helper.answer("windows", std::string("[") + good_window + R"(, {"app":"","height":40,"id":0,"title":"","width":60,"x":0,"y":0}])");
  const auto windows = list_windows_task();
  // The fields run id, x, y, width, height, title, app. An id of 0 and empty texts are valid
  // values and do not break the list.
  EXPECT_EQ(windows, (std::vector<WindowInfo>{{4194305, 909, -3, 102, 125, "xlogo", "XLogo"}, {0, 0, 0, 60, 40, "", ""}}));
  // Our own process id goes along as the argument; leaving out our windows is the helper's part,
  // not done on the parsed list.
  EXPECT_EQ(helper.calls(), std::vector<std::string>{"windows " + std::to_string(::getpid())});
  EXPECT_EQ(base::dump_json(serialize_window_list(windows)),
            R"([{"id":4194305,"x":909.0,"y":-3.0,"width":102.0,"height":125.0,"title":"xlogo","app":"XLogo"},)"
            R"({"id":0,"x":0.0,"y":0.0,"width":60.0,"height":40.0,"title":"","app":""}])");
}

// One element that breaks the rules costs the whole list.
TEST(WindowQuery, AnUnreadableAnswerGivesAnEmptyList) {
  // In order: a null title, a missing title, a negative id, an id of 2^32 (one past 32 bits), an
  // id written as a decimal, a height given as text, an app given as a number, and an element that
  // is no object.
  const std::vector<std::string> bad_elements = {
      R"({"app":"a","height":1,"id":1,"title":null,"width":1,"x":0,"y":0})",
      R"({"app":"a","height":1,"id":1,"width":1,"x":0,"y":0})",
      R"({"app":"a","height":1,"id":-1,"title":"t","width":1,"x":0,"y":0})",
      R"({"app":"a","height":1,"id":4294967296,"title":"t","width":1,"x":0,"y":0})",
      R"({"app":"a","height":1,"id":1.0,"title":"t","width":1,"x":0,"y":0})",
      R"({"app":"a","height":"1","id":1,"title":"t","width":1,"x":0,"y":0})",
      R"({"app":5,"height":1,"id":1,"title":"t","width":1,"x":0,"y":0})",
      R"("window")",
  };
  FakeHelper helper;
  for (const auto& bad : bad_elements) {
    // The good window comes first, so an empty result shows that elements already read are dropped
    // as well.
    helper.answer("windows", std::string("[") + good_window + "," + bad + "]");
    EXPECT_TRUE(list_windows_task().empty()) << bad;
  }
  // The last pair is a valid list with exit code 1: the exit code is enough to reject the output.
  for (const auto& [out, code] : std::vector<std::pair<std::string, int>>{
           {"{}", 0}, {"null", 0}, {"not json", 0}, {std::string("[") + good_window + "]", 1}}) {
    helper.answer("windows", out, code);
    EXPECT_TRUE(list_windows_task().empty()) << out;
  }
  // The largest window number still fits.
  helper.answer("windows", R"([{"app":"a","height":1,"id":4294967295,"title":"t","width":1,"x":0,"y":0}])");
  ASSERT_EQ(list_windows_task().size(), 1u);
}

TEST(MicQuery, ReadsDevicesAndTheirDefaultFlag) {
  FakeHelper helper;
  // A missing `default` reads as false, and the unknown key `extra` is ignored.
  helper.answer("mics", R"([{"default":true,"id":"ci_mic","name":"测试麦克风"},{"id":"usb","name":"USB","extra":1}])");
  const auto mics = list_mics_task();
  EXPECT_EQ(mics, (std::vector<MicInfo>{{"ci_mic", "测试麦克风", true}, {"usb", "USB", false}}));
  EXPECT_EQ(base::dump_json(serialize_mic_list(mics)),
            R"([{"id":"ci_mic","name":"测试麦克风","default":true},{"id":"usb","name":"USB","default":false}])");

  // Though `default` may be missing, it must be a boolean when present: 1 and null both cost the
  // whole list. So do a missing name, a numeric id and an element that is no object.
  for (const std::string bad : {R"({"id":"a","name":"b","default":1})", R"({"id":"a","name":"b","default":null})",
                                R"({"id":"a"})", R"({"id":7,"name":"b"})", "[]"}) {
    helper.answer("mics", std::string(R"([{"id":"ok","name":"ok"},)") + bad + "]");
    EXPECT_TRUE(list_mics_task().empty()) << bad;
  }
  helper.answer("mics", "[]", 2, "boom\n");
  EXPECT_TRUE(list_mics_task().empty());
}

TEST(PermissionQuery, ReadsTheStatusLenientlyAndNeverFails) {
  FakeHelper helper;
  struct Case {
    std::string out;
    int code;
    Permissions expected;
  };
  // Two kinds of failure stay apart. Any readable JSON, even a list, gives "undetermined" for what
  // it lacks, while a failed run or unreadable output gives an empty microphone status.
  // Permissions holds the screen first, then the microphone.
  const std::vector<Case> cases = {
      {R"({"microphone":"granted","screen":true})", 0, {true, "granted"}},
      {R"({"microphone":"denied","screen":false,"other":1})", 0, {false, "denied"}},
      {R"({"screen":"yes","microphone":3})", 0, {false, "undetermined"}},
      {"{}", 0, {false, "undetermined"}},
      {"[true]", 0, {false, "undetermined"}},
      {R"({"microphone":"granted","screen":true})", 1, {false, ""}},
      {"garbage", 0, {false, ""}},
  };
  for (const Case& c : cases) {
    helper.answer("permissions", c.out, c.code);
    EXPECT_EQ(get_permissions_task(), c.expected) << c.out << " exit " << c.code;
  }
  EXPECT_EQ(base::dump_json(serialize_permissions({true, "granted"})), R"({"screen":true,"microphone":"granted"})");
}

TEST(PermissionRequest, AsksForTheMicrophoneOnlyForThatExactKindThenReadsTheStatus) {
  FakeHelper helper;
  helper.answer("permissions", R"({"microphone":"granted","screen":true})");
  helper.answer("request-mic", "", 1, "the request failed\n");  // its outcome is not used
  helper.answer("request-screen", "not json");
  // The comparison is exact, so "Microphone", "mic" and the empty kind all end up as a screen
  // request.
  for (const auto& [kind, request] : std::vector<std::pair<std::string, std::string>>{
           {"microphone", "request-mic"}, {"screen", "request-screen"}, {"", "request-screen"},
           {"Microphone", "request-screen"}, {"mic", "request-screen"}}) {
    // Clears the record so that the check below sees this kind's two calls alone, the request
    // before the status.
    helper.forget_calls();
    EXPECT_EQ(request_permission_task(kind), (Permissions{true, "granted"})) << kind;
    EXPECT_EQ(helper.calls(), (std::vector<std::string>{request, "permissions"})) << kind;
  }
}

TEST(PrivacySettings, OpensTheSoundPageForTheMicrophoneAndPrivacyOtherwise) {
  TempFolder bin;
  const auto record = bin / "args";
  write_file(bin / "gnome-control-center", "#!/bin/sh\necho \"$@\" >> '" + record.string() + "'\n");
  std::filesystem::permissions(bin / "gnome-control-center", std::filesystem::perms::owner_all);
  write_file(bin / "not-executable", "");
  // The search has to get past a folder that does not exist and an empty entry (between the two
  // colons) before it reaches the script.
  ScopedEnv path("PATH", (std::string("/nonexistent::") + bin.path().string() + ":/usr/bin:/bin").c_str());

  EXPECT_EQ(privacy_settings_command("microphone"),
            (std::vector<std::string>{(bin / "gnome-control-center").string(), "sound"}));
  for (const std::string kind : {"microphone", "screen", "", "Microphone"}) {
    std::string error;
    EXPECT_TRUE(open_privacy_settings(kind, &error)) << kind << ": " << error;
  }
  std::string got;
  // Opening does not wait for the program, so the file is polled for its four lines, for about two
  // seconds at most (200 times 10 ms).
  for (int i = 0; i < 200 && std::count(got.begin(), got.end(), '\n') < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    got = read_file(record);
  }
  // The four programs run side by side, so their lines may come in any order.
  std::vector<std::string> lines;
  std::istringstream in(got);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"privacy", "privacy", "privacy", "sound"}));

  // The file exists in a folder on PATH but lacks the execute permission, so the search passes
  // over it.
  EXPECT_EQ(find_on_search_path("not-executable"), std::nullopt);
  ScopedEnv no_program("PATH", "/nonexistent");
  EXPECT_EQ(privacy_settings_command("microphone"), std::nullopt);
  std::string error;
  // Finding no settings program is not an error: the call still reports success and leaves the
  // message empty.
  EXPECT_TRUE(open_privacy_settings("microphone", &error));
  EXPECT_TRUE(error.empty());
}

// The settings window is the user's: it runs in a session of its own and is
// not among the children killed when Ombrel quits. The quit is played by a
// process of its own (the way out refuses every later child).
TEST(PrivacySettings, TheSettingsProgramOutlivesUs) {
  TempFolder bin;
  const auto record = bin / "ids";
  // Records the script's process id and field 6 of its stat entry, the session id. Writing to a
  // temporary name and renaming it means the file is complete once it exists. The exec keeps the
  // same process id for the sleeping program, so the recorded id stays valid.
  write_file(bin / "gnome-control-center",
             "#!/bin/sh\necho $$ $(cut -d' ' -f6 /proc/$$/stat) > '" + record.string() + ".tmp'\n"
             "mv '" + record.string() + ".tmp' '" + record.string() + "'\nexec sleep 30\n");
  std::filesystem::permissions(bin / "gnome-control-center", std::filesystem::perms::owner_all);
  ScopedEnv path("PATH", (bin.path().string() + ":/usr/bin:/bin").c_str());
  GTEST_FLAG_SET(death_test_style, "fast");  // the child shares this test's folder
  // The block runs in a forked child, so killing all children and exiting do not touch the test
  // process. Exit code 3 would mean that the program could not be started.
  EXPECT_EXIT(
      {
        std::string error;
        if (!open_privacy_settings("screen", &error)) std::_Exit(3);
        for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        base::kill_all_children();  // what the way out does
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::istringstream ids(read_file(record));
  pid_t pid = 0, session = 0;
  ids >> pid >> session;
  // Has to stop the test here: kill with a process id of 0 would signal this process's whole
  // group.
  ASSERT_GT(pid, 0);
  EXPECT_EQ(session, pid);  // the leader of a session of its own
  // Still running: neither gone nor a zombie.
  std::istringstream stat(read_file("/proc/" + std::to_string(pid) + "/stat"));
  // The first three fields of stat are the id, the name in brackets and the state. Splitting at
  // spaces works because the name, sleep by then, contains none.
  std::string stat_pid, name, run_state;
  stat >> stat_pid >> name >> run_state;
  EXPECT_TRUE(run_state == "S" || run_state == "R") << "the settings program was ended with us: " << run_state;
  ::kill(pid, SIGKILL);
}

}  // namespace
