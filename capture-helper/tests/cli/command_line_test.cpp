// The command line of the real helper: words, usage, exit codes and the
// one-shot output convention.
#include <gtest/gtest.h>

#include "support/helper_answer.h"

namespace {

using test_support::helper_json;
using test_support::helper_path;
using test_support::run;

constexpr const char* kUsage =
    "usage: qelvar-capture <displays|windows|mics|permissions|request-screen|request-mic|record>\n";

TEST(CommandLine, WithoutAWordPrintsUsageAndExits2) {
  const auto r = run({helper_path()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kUsage);
}

TEST(CommandLine, UnknownWordsAreNamedAloneAndExit2) {
  for (const char* word : {"Version", "display", "DISPLAYS", "screenshot2", "", "ocr "}) {
    const auto r = run({helper_path(), word, "more"});
    EXPECT_EQ(r.exit_code, 2) << word;
    EXPECT_EQ(r.out, "") << word;
    EXPECT_EQ(r.err, std::string("unknown command ") + word + "\n");
  }
}

TEST(CommandLine, VersionIgnoresFurtherArguments) {
  for (auto args : {std::vector<std::string>{helper_path(), "version"},
                    std::vector<std::string>{helper_path(), "version", "x", "y"}}) {
    const auto r = run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "1.0.0\n");
  }
}

TEST(CommandLine, OneShotAnswersArePrettyWithSortedKeys) {
  const auto r = run({helper_path(), "displays"});
  ASSERT_EQ(r.exit_code, 0);
  // The keys of a display in the order they are written.
  std::vector<std::size_t> at;
  for (const char* key : {"\"height\"", "\"id\"", "\"main\"", "\"name\"", "\"scale\"", "\"width\"", "\"x\"", "\"y\""})
    at.push_back(r.out.find(key));
  for (std::size_t i = 0; i < at.size(); ++i) {
    ASSERT_NE(at[i], std::string::npos) << i;
    if (i) {
      EXPECT_LT(at[i - 1], at[i]);
    }
  }
  EXPECT_NE(r.out.find("\n  {\n"), std::string::npos);  // indented
  EXPECT_TRUE(nlohmann::json::parse(r.out).is_array());
}

TEST(CommandLine, PermissionsAreGrantedOnTheTestDesktop) {
  EXPECT_EQ(helper_json({"permissions"}), (nlohmann::json{{"microphone", "granted"}, {"screen", true}}));
  EXPECT_EQ(helper_json({"request-screen"}), (nlohmann::json{{"screen", true}}));
  EXPECT_EQ(helper_json({"request-mic"}), (nlohmann::json{{"microphone", "granted"}}));
}

TEST(CommandLine, OcrWithoutAPathWritesOneErrorEventAndExits1) {
  const auto r = run({helper_path(), "ocr"});
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one compact line
  EXPECT_EQ(r.out.find(' '), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(r.out),
            (nlohmann::json{{"event", "error"}, {"code", "bad_args"}, {"message", "缺少图片路径"}}));
}

}  // namespace

// Each subcommand loads only the libraries it uses: the encoders, the text
// engine and the sound server's client cost a one-shot tens of milliseconds
// at start-up.
TEST(CommandLine, SubcommandsLoadOnlyTheirOwnLibraries) {
  struct Case {
    std::vector<std::string> args;
    bool av, tesseract, pulse;
  };
  const std::vector<Case> cases = {
      {{"version"}, false, false, false},
      {{"displays"}, false, false, false},
      {{"windows"}, false, false, false},
      {{"screenshot", "/proc/no-such-folder"}, false, false, false},  // (cannot be made)
      {{"mics"}, false, false, true},
      {{"permissions"}, false, false, true},
      {{"ocr", "/nonexistent.png"}, false, true, false},
      {{"record", "{}"}, true, false, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{helper_path()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The dynamic loader names every library it maps on standard error.
    const auto r = run(argv, {{"LD_DEBUG", "files"}});
    const std::string name = c.args.front();
    ASSERT_FALSE(r.timed_out) << name;
    EXPECT_EQ(r.err.find("libavcodec") != std::string::npos, c.av) << name;
    EXPECT_EQ(r.err.find("libtesseract") != std::string::npos, c.tesseract) << name;
    EXPECT_EQ(r.err.find("libpulse.so") != std::string::npos, c.pulse) << name;
  }
}
