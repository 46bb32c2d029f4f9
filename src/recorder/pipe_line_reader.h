#pragma once
// Line-by-line reading of a child process's pipe through an 8 KiB buffer.
// A line ends at "\n" (removed, and one "\r" right before it); the last line
// may lack it. Lines longer than `max_line_bytes` are not kept: their bytes
// are skipped up to the next "\n" and the line is reported as too long, so a
// misbehaving child cannot make us hold an unbounded line.
//
// One reader belongs to one thread; it owns the pipe's read end.
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace recorder {

class PipeLineReader {
 public:
  static constexpr std::size_t buffer_bytes = 8192;
  static constexpr std::size_t max_line_bytes = std::size_t{1} << 20;  // 1 MiB

  enum class Status {
    line,          // `line` holds the next line, valid UTF-8
    invalid_utf8,  // `line` holds the next line as read; it is not valid UTF-8
    too_long,      // a line past max_line_bytes was skipped; `line` is empty
    end,           // the stream ended; nothing more will come
    read_error,    // reading failed (other than by a signal); nothing more will come
  };

  explicit PipeLineReader(base::UniqueFd pipe);
  PipeLineReader(const PipeLineReader&) = delete;
  PipeLineReader& operator=(const PipeLineReader&) = delete;

  Status next(std::string& line);
  // Closes the pipe; later calls answer `end`.
  void close() { pipe_.reset(); }

 private:
  bool fill();  // false at the end of the stream or on a read error (then read_error_ is set)
  Status finish_line(std::string& line);

  base::UniqueFd pipe_;
  std::array<char, buffer_bytes> buffer_{};
  std::size_t begin_ = 0, end_ = 0;
  std::string pending_;    // the line read so far
  bool overflow_ = false;  // the current line went past the limit
  bool read_error_ = false;
};

// The next line of `reader` as the program's other pipe readers use it: the
// text of a valid line, or nothing at the end of the stream, on a read error,
// and at a line that is too long or not valid UTF-8.
std::optional<std::string> read_pipe_line(PipeLineReader& reader);

}  // namespace recorder
