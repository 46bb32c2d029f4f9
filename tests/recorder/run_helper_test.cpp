#include "recorder/run_helper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "recorder/helper_path.h"
#include "recorder_test_support.h"

namespace {

using namespace recorder;
using test_support::FakeHelper;

TEST(HelperPath, PrefersTheExecutablesFolderThenTheBuildTreeThenTheSearchPath) {
  TempFolder dir;
  const auto beside = dir / "app" / "qelvar-capture";
  const auto development = dir / "build" / "qelvar-capture";
  std::filesystem::create_directories(beside.parent_path());
  std::filesystem::create_directories(development.parent_path());
  const std::filesystem::path bare = "qelvar-capture";

  // Nothing anywhere: the bare name, for the search path.
  EXPECT_EQ(choose_helper_path(bare, development), bare);
  // Empty files are enough, since the choice is made without running them. They appear one at a
  // time, so each step changes a single condition.
  write_file(development, "");
  EXPECT_EQ(choose_helper_path(bare, development), development);
  write_file(beside, "");
  EXPECT_EQ(choose_helper_path(beside, development), beside);
  EXPECT_EQ(choose_helper_path(beside, ""), beside);
  // A file of that name in the working folder is not a helper beside us.
  const auto cwd = std::filesystem::current_path();
  // From here the bare name, taken as a relative path, would hit the file just written to "app".
  // The working folder belongs to the whole process, so it is put back before the rest of the
  // test.
  std::filesystem::current_path(dir.path() / "app");
  EXPECT_EQ(choose_helper_path(bare, development), development);
  EXPECT_EQ(choose_helper_path(bare, ""), bare);
  std::filesystem::current_path(cwd);

  // This test runs from the build tree, whose bin folder has the real helper.
  ScopedEnv no_override(helper_override_variable, nullptr);
  EXPECT_EQ(helper_path(), std::filesystem::path(OMBREL_BIN_DIR) / "qelvar-capture");
}

TEST(RunHelper, AnswersTheParsedDocumentAndPassesTheArguments) {
  FakeHelper helper;
  // Blank space around the document is accepted, and error output is ignored when the exit code is
  // 0.
  helper.answer("windows", "\n  [ {\"id\": 1, \"title\": \"a\\u00e9\"}, 2.5, null ]  \n\n", 0, "warnings are dropped\n");
  const HelperResult r = run_helper({"windows", "12,34", "with space"});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(*r.value, nlohmann::json::parse(R"([{"id":1,"title":"aé"},2.5,null])"));
  EXPECT_EQ(helper.calls(), std::vector<std::string>{"windows 12,34 with space"});

  // Broken UTF-8 inside a string is replaced instead of failing the answer.
  helper.answer("windows", "[\"ab\xff\"]");
  // The lone byte 0xff comes back as U+FFFD, which is ef bf bd in UTF-8.
  const HelperResult replaced = run_helper({"windows"});
  ASSERT_TRUE(replaced.ok()) << replaced.error;
  EXPECT_EQ(*replaced.value, nlohmann::json::array({"ab\xef\xbf\xbd"}));
}

TEST(RunHelper, FailuresCarryTheirTexts) {
  FakeHelper helper;
  struct Case {
    std::string out, err;
    int code;
    std::string expected;  // empty: a JSON reader's message (not one of ours)
  };
  // A failing exit wins over the output: "[]" is valid JSON, yet code 1 gives the prefix followed
  // by the error output, its newlines and leading spaces untouched. With code 0 the output itself
  // must be one complete document, so empty text, "[] []" and a cut-off object all fail.
  const std::vector<Case> cases = {
      {"[]", "坏了\n第二行\n", 1, "录制助手出错：坏了\n第二行\n"},
      {"[]", "", 3, "录制助手出错："},
      {"", "  spaced \xff\n", 2, "录制助手出错：  spaced \xef\xbf\xbd\n"},
      {"[]", "killed\n", -9, "录制助手出错：killed\n"},  // ended by a signal
      {"", "", 0, ""},
      {"not json", "", 0, ""},
      {"[] []", "", 0, ""},
      {"{\"a\":1", "", 0, ""},
  };
  for (const Case& c : cases) {
    helper.answer("mics", c.out, c.code, c.err);
    const HelperResult r = run_helper({"mics"});
    EXPECT_FALSE(r.ok()) << c.out;
    if (c.expected.empty()) {
      EXPECT_FALSE(r.error.empty()) << c.out;
      // rfind with position 0 looks only at the start of the text, so this says that our prefix is
      // not there.
      EXPECT_EQ(r.error.rfind("录制助手出错", 0), std::string::npos) << r.error;
    } else {
      EXPECT_EQ(r.error, c.expected);
    }
    // The helper did start in all these cases, so there is no system cause to report.
    EXPECT_TRUE(r.cause.empty());
  }
}

TEST(RunHelper, AHelperThatCannotBeStartedFailsWithItsCause) {
  TempFolder dir;
  // Nothing was written under this name, so starting the helper fails before there is any exit
  // code or error output.
  ScopedEnv missing(helper_override_variable, (dir / "nothing-here").c_str());
  const HelperResult r = run_helper({"displays"});
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, "无法运行录制助手");
  EXPECT_EQ(r.cause, "No such file or directory");
}

TEST(RunHelper, TheRealHelpersUnknownWordComesBackAsItsErrorOutput) {
  ScopedEnv no_override(helper_override_variable, nullptr);
  const HelperResult r = run_helper({"display"});
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, "录制助手出错：unknown command display\n");
}

}  // namespace
