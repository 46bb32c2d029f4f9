/*
 * Checks that a pipe is read as lines, with a status for each: a usable line, broken UTF-8, an
 * overlong line, or the end. The tests write bytes from a second thread while the reader drains
 * the other end, then compare the sequence of results. Reading goes on after a bad line when
 * `next` is called directly, while read_pipe_line gives nullopt at the first one.
 */
#include "recorder/pipe_line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "recorder/broken_pipe_signal.h"

namespace {

using recorder::PipeLineReader;
using Status = PipeLineReader::Status;

// Reads everything a writer thread puts into a pipe, as (status, line) pairs,
// up to and including the first end or error.
std::vector<std::pair<Status, std::string>> read_all(const std::string& bytes) {
  // The writing needs its own thread: a pipe holds a limited amount, so a long text written before
  // any reading would block for ever.
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([fd = fds[1], bytes] {
    std::size_t done = 0;
    // One write may take only part of the bytes, so the loop goes on from where the last one
    // stopped.
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  // The reader takes over the read end. It sees the end of the data once the writer has closed the
  // other descriptor.
  PipeLineReader reader{base::UniqueFd(fds[0])};
  std::vector<std::pair<Status, std::string>> out;
  std::string line;
  for (;;) {
    const Status s = reader.next(line);
    out.emplace_back(s, line);
    if (s == Status::end || s == Status::read_error) break;
  }
  writer.join();
  // The end stays the end.
  EXPECT_EQ(reader.next(line), Status::end);
  return out;
}

// Builds the expected result for input without bad lines: each text as a line, then one end with
// an empty text.
std::vector<std::pair<Status, std::string>> lines(std::initializer_list<std::string> texts) {
  std::vector<std::pair<Status, std::string>> out;
  for (const auto& t : texts) out.emplace_back(Status::line, t);
  out.emplace_back(Status::end, "");
  return out;
}

TEST(PipeLineReader, SplitsLinesAndStripsTheirEnds) {
  EXPECT_EQ(read_all(""), lines({}));
  EXPECT_EQ(read_all("a\nb\n"), lines({"a", "b"}));
  // Text after the last "\n" still counts as a line, and an empty line in the middle is kept.
  EXPECT_EQ(read_all("a\r\n\nlast"), lines({"a", "", "last"}));
  // Only one "\r" goes, and only before "\n"; a lone "\r" stays.
  EXPECT_EQ(read_all("a\r\r\nb\rc\nd\r"), lines({"a\r", "b\rc", "d\r"}));
  EXPECT_EQ(read_all("\n\n"), lines({"", ""}));
}

TEST(PipeLineReader, JoinsLinesAcrossBufferRefills) {
  // Longer than three buffers, so the line has to be put together from several reads.
  const std::string long_line(3 * PipeLineReader::buffer_bytes + 17, 'q');
  const std::string edge(PipeLineReader::buffer_bytes - 1, 'e');  // its "\n" is the buffer's last byte
  EXPECT_EQ(read_all(edge + "\n" + long_line + "\r\nz"), lines({edge, long_line, "z"}));
}

TEST(PipeLineReader, ReportsBrokenUtf8AndOverlongLinesAndGoesOn) {
  // The limit is inclusive: exactly max_line_bytes is still a line, one byte more is too long. An
  // overlong line comes back with an empty text, while one with broken UTF-8 keeps its bytes.
  const std::string at_limit(PipeLineReader::max_line_bytes, 'k');
  const std::string past_limit(PipeLineReader::max_line_bytes + 1, 'p');
  const auto got = read_all("ok\n\xff\xfe bad\n" + at_limit + "\n" + past_limit + "\nnext\n" + past_limit + "\r\n" +
                            past_limit);
  const std::vector<std::pair<Status, std::string>> expected = {
      {Status::line, "ok"},   {Status::invalid_utf8, "\xff\xfe bad"},
      {Status::line, at_limit}, {Status::too_long, ""},
      {Status::line, "next"}, {Status::too_long, ""},
      {Status::too_long, ""},  // the last line, without "\n"
      {Status::end, ""},
  };
  // Both lists are indexed together below, so their sizes must agree first.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, expected[i].first) << i;
    EXPECT_EQ(got[i].second.size(), expected[i].second.size()) << i;
    // Comparing inside EXPECT_TRUE keeps a failure from printing lines of max_line_bytes.
    EXPECT_TRUE(got[i].second == expected[i].second) << i;
  }
}

TEST(PipeLineReader, ReadPipeLineStopsAtTheFirstLineItCannotUse) {
  recorder::ignore_broken_pipe_signal();  // the writer may still be writing when the reader closes
  // The first tail is broken UTF-8: \xc3 opens a two-byte character, but "(" cannot be its second
  // byte. The other tail is five bytes over the limit.
  for (const std::string& tail : {std::string("\xc3(\nafter\n"), std::string(PipeLineReader::max_line_bytes + 5, 'x') + "\nafter\n"}) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::thread writer([fd = fds[1], bytes = "first\n" + tail] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    PipeLineReader reader{base::UniqueFd(fds[0])};
    EXPECT_EQ(recorder::read_pipe_line(reader), std::optional<std::string>("first"));
    EXPECT_EQ(recorder::read_pipe_line(reader), std::nullopt);
    // Closing comes before the join. A writer blocked on a full pipe then gets a write error and
    // leaves its loop; otherwise the join could wait for ever.
    reader.close();
    writer.join();
  }
}

}  // namespace
