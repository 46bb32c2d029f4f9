// The protocol's small parts: control lines and event lines.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "record/control_words.h"
#include "record/event_writer.h"

namespace record {
namespace {

// Covers both directions of a line protocol: bytes from a descriptor become lines, a line becomes
// a control word, and an event becomes one line of JSON. Reader and parser are tested apart,
// because the reader keeps the blanks that the parser strips. The emitting tests share
// process-wide state: set_event_fd redirects emit, so each points it back to standard output
// before closing its own descriptor.
TEST(ControlWords, TrimmedExactWords) {
  const std::pair<const char*, ControlWord> cases[] = {
      {"pause", ControlWord::pause},
      {"resume", ControlWord::resume},
      {"stop", ControlWord::stop},
      {"cancel", ControlWord::cancel},
      {"  \tpause \t", ControlWord::pause},
      {"\u3000stop\u00a0", ControlWord::stop},  // ideographic and no-break spaces
      {"", ControlWord::blank},
      {" \t ", ControlWord::blank},
      {"PAUSE", ControlWord::unknown},
      {"Stop", ControlWord::unknown},
      {"sto p", ControlWord::unknown},
      {"stop now", ControlWord::unknown},
      {"\vstop", ControlWord::unknown},  // not horizontal white space
  };
  // The brackets make leading and trailing blanks visible when a case fails.
  for (const auto& [line, word] : cases) EXPECT_EQ(parse_control_line(line), word) << "[" << line << "]";
}

TEST(ControlWords, LinesLoseTheirLineEndOnly) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string input = "{\"output\":\"a\"}\n pause \r\n\nlast";
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // Closing the write end gives the reader its end of file. Without it, the unterminated "last"
  // would never complete and next_line() would block.
  close(fds[1]);
  LineReader reader(fds[0]);
  EXPECT_EQ(reader.next_line(), "{\"output\":\"a\"}");
  EXPECT_EQ(reader.next_line(), " pause ");
  // An empty line is still a value; only the end of input gives nullopt.
  EXPECT_EQ(reader.next_line(), "");
  EXPECT_EQ(reader.next_line(), "last");
  EXPECT_EQ(reader.next_line(), std::nullopt);
  close(fds[0]);
}

TEST(EventLine, CompactObjectWithEventSetLast) {
  const std::string line = format_event_line("warning", {{"code", "x"}, {"event", "spoofed"}, {"path", "/a/b"}});
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  // No value here contains a space, so one found could only come from JSON formatting.
  EXPECT_EQ(line.find(' '), std::string::npos);
  EXPECT_NE(line.find(R"("path":"\/a\/b")"), std::string::npos) << line;
  const auto parsed = nlohmann::json::parse(line);
  EXPECT_EQ(parsed["event"], "warning");
  EXPECT_EQ(parsed["path"], "/a/b");
  EXPECT_EQ(format_event_line("cancelled"), "{\"event\":\"cancelled\"}\n");
}

TEST(EventLine, TextStaysUnescapedAndBrokenUtf8IsReplaced) {
  const std::string line = format_event_line("warning", {{"message", std::string("写入文件出错：\xff\xfe!")}});
  EXPECT_NE(line.find("写入文件出错："), std::string::npos);
  const auto parsed = nlohmann::json::parse(line);  // would throw on invalid UTF-8
  EXPECT_EQ(parsed["message"], "写入文件出错：\uFFFD\uFFFD!");
}

TEST(EventLine, EachEmitIsOneWholeLine) {
  char path[] = "/tmp/event-lines.XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  set_event_fd(fd);
  emit("tick", {{"duration", 0.25}, {"paused", false}, {"frames", 15}});
  emit("stopped", {{"audioTracks", nlohmann::json::array({"system", "mic-silent"})}});
  emit("warning", {{"code", "unknown_command"}, {"message", "late"}});  // nothing after the final event
  set_event_fd(STDOUT_FILENO);
  // Writing left the shared file offset at the end, so reading without this rewind would return
  // nothing.
  lseek(fd, 0, SEEK_SET);
  char buffer[512] = {};
  const ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  unlink(path);
  ASSERT_GT(n, 0);
  // Keys come out in alphabetical order, whatever order emit received them in.
  EXPECT_EQ(std::string(buffer),
            "{\"duration\":0.25,\"event\":\"tick\",\"frames\":15,\"paused\":false}\n"
            "{\"audioTracks\":[\"system\",\"mic-silent\"],\"event\":\"stopped\"}\n");
}

TEST(EventLine, ClosedOutputDropsTheLineQuietly) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // With SIGPIPE ignored, writing to a pipe without a reader fails with EPIPE instead of killing
  // the test process.
  signal(SIGPIPE, SIG_IGN);
  set_event_fd(fds[1]);
  emit("tick", {{"duration", 1.0}});  // must neither throw nor end the process
  set_event_fd(STDOUT_FILENO);
  close(fds[1]);
  SUCCEED();
}

}  // namespace
}  // namespace record
