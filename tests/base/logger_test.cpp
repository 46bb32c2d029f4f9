/*
 * Checks the log file that base::log writes: the form of its lines, appending, starting over at a
 * size limit, concurrent writers and broken UTF-8. The fixture opens the log in a fresh temporary
 * folder before a test runs; the test then logs and reads the whole file back as text. The logging
 * calls take no logger object, so a test depends on that earlier open_file to send its lines to
 * its own folder.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace {

// getline drops the line ends, and a final newline adds no empty entry: "a\nb\n" gives two lines,
// so the size equals the number of lines logged.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Seconds since the epoch of a "[YYYY-MM-DD][HH:MM:SS]" prefix read as UTC.
std::time_t stamp_seconds(const std::string& line) {
  std::tm tm{};
  std::istringstream in(line);
  in >> std::get_time(&tm, "[%Y-%m-%d][%H:%M:%S]");
  // timegm takes the fields as UTC; mktime would apply the local zone that the first test changes.
  return timegm(&tm);
}

class Logger : public ::testing::Test {
 protected:
  void SetUp() override { base::log::open_file(folder / "logs"); }
  std::string log_text() const { return read_file(folder / "logs" / "qelvar.log"); }
  TempFolder folder;
};

TEST_F(Logger, WritesUtcStampTargetLevelAndMessage) {
  ScopedEnv tz("TZ", "Asia/Shanghai");  // the stamp must not follow the local zone
  tzset();
  base::log::info("qelvar_lib", "Ombrel {} 启动", "0.1.0");
  base::log::warn("qelvar_lib::state", "以下快捷键被占用: {}", "[\"Alt+Shift+A\"]");
  base::log::error("qelvar_lib::session", "录制错误 [{}] {}", "crashed", "x");
  const std::time_t now = std::time(nullptr);

  const auto lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), 3u);
  const std::string stamp = R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\])";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + R"(\[qelvar_lib\]\[INFO\] Ombrel 0\.1\.0 启动)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + R"(\[qelvar_lib::state\]\[WARN\] 以下快捷键被占用: \["Alt\+Shift\+A"\])")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + R"(\[qelvar_lib::session\]\[ERROR\] 录制错误 \[crashed\] x)")))
      << lines[2];
  // A stamp in Shanghai time would be 8 hours, 28800 seconds, off; five seconds leave room for a
  // slow run.
  EXPECT_LE(std::abs(static_cast<long>(stamp_seconds(lines[0]) - now)), 5L) << lines[0];
  EXPECT_EQ(log_text().back(), '\n');
}

TEST_F(Logger, AppendsToAnExistingFile) {
  write_file(folder / "logs" / "qelvar.log", "earlier line\n");
  // SetUp already opened this file, so it is opened again now that it has content to keep.
  base::log::open_file(folder / "logs");
  base::log::info("t", "later");
  const auto lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier line");
}

TEST_F(Logger, BeginsAFreshFileWhenALineWouldPassTwoMillionBytes) {
  const std::string message = "size check";
  // The sample prefix has 32 characters, the message 10 and the newline 1, so a line takes 43
  // bytes and the filler below 1,999,957.
  const std::size_t line_size = std::string("[2025-03-01][09:05:07][t][INFO] ").size() + message.size() + 1;
  const std::filesystem::path file = folder / "logs" / "qelvar.log";

  // Exactly reaching the limit is allowed.
  write_file(file, std::string(2'000'000 - line_size, 'x'));
  base::log::open_file(folder / "logs");
  base::log::info("t", "{}", message);
  EXPECT_EQ(std::filesystem::file_size(file), 2'000'000u);

  // The next line would pass it: the file starts over with that line alone.
  base::log::info("t", "{}", message);
  const auto lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(file), line_size);
  EXPECT_NE(lines[0].find("[t][INFO] size check"), std::string::npos);
}

TEST_F(Logger, LinesFromManyThreadsStayWhole) {
  // The 2400 lines have at most 163 bytes each, about 391,000 in all, so the size limit never
  // drops some of them.
  constexpr int threads = 8, per_thread = 300;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t] {
      for (int i = 0; i < per_thread; ++i) base::log::info("qelvar_lib::t", "thread {} line {} {}", t, i, std::string(100, 'z'));
    });
  }
  for (auto& t : pool) t.join();
  const auto lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * per_thread));
  // A single \d for the thread is enough only while there are at most ten threads.
  const std::regex whole(R"(\[[-\d]{10}\]\[[:\d]{8}\]\[qelvar_lib::t\]\[INFO\] thread \d line \d+ z{100})");
  for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

TEST_F(Logger, BrokenUtf8IsReplaced) {
  base::log::warn("qelvar_lib", "[capture] {}", std::string("bad \xff byte"));
  // The byte 0xFF cannot occur in UTF-8; EF BF BD is the encoding of the replacement character
  // U+FFFD.
  EXPECT_NE(log_text().find("[capture] bad \xEF\xBF\xBD byte"), std::string::npos);
}

TEST(LoggerFolder, DefaultFolderIsTheStateFolder) {
  ScopedEnv env("XDG_STATE_HOME", "/x/state");
  EXPECT_EQ(base::log::default_folder(), std::filesystem::path("/x/state/com.qelvar.recorder"));
}

}  // namespace
