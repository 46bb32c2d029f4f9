/*
 * Runs child programs for tests, turns bad exits and malformed answers into gtest failures, and
 * provides scratch folders that vanish with their owner.
 */
#include "support/helper_answer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace test_support {

nlohmann::json helper_json(const std::vector<std::string>& args, const EnvChanges& env) {
  std::vector<std::string> argv = {helper_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult r = run(argv, env);
  const std::string what = args.empty() ? std::string() : args.front();
  EXPECT_FALSE(r.timed_out) << what;
  EXPECT_EQ(r.exit_code, 0) << what << ": " << r.err;
  EXPECT_FALSE(r.out.empty()) << what;
  // Leave before back() below, which is undefined on an empty string.
  if (r.out.empty()) return nullptr;
  EXPECT_EQ(r.out.back(), '\n') << what;
  // Compares the last two characters, so an answer ending in two line breaks fails; a
  // one-character answer is compared whole.
  EXPECT_NE(r.out.substr(r.out.size() > 1 ? r.out.size() - 2 : 0), "\n\n") << what;
  try {
    return nlohmann::json::parse(r.out);
  } catch (const std::exception& e) {
    ADD_FAILURE() << what << ": " << e.what() << "\n" << r.out;
    return nullptr;
  }
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "capture-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so the pattern needs a writable buffer and holds
  // the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void shell(const std::string& command) {
  const RunResult r = run({"/bin/sh", "-c", command}, {}, std::chrono::seconds(60));
  EXPECT_EQ(r.exit_code, 0) << command << "\n" << r.err;
}

}  // namespace test_support
