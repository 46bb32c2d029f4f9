#pragma once
// Control words that the main program writes to the recorder's standard
// input, one per line, and the reader of those lines.
//
// Thread-safety: `parse_control_line` is pure. A `LineReader` belongs to the
// one thread that reads with it.

#include <optional>
#include <string>

namespace record {

enum class ControlWord { pause, resume, stop, cancel, blank, unknown };

// Classifies one line given without its line end: horizontal white space is
// trimmed from both ends, then the text is compared exactly.
ControlWord parse_control_line(const std::string& line);

// Reads "\n"-terminated lines from a descriptor, without the line end
// ("\n" or "\r\n"). The last line may lack its "\n".
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line, or nothing at end of input or on a read error.
  std::optional<std::string> next_line();

 private:
  int fd_;
  std::string buffer_;
  bool at_end_ = false;
};

}  // namespace record
