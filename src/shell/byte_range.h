#pragma once
// The Range request header of local file answers (RFC 9110, section 14), for
// video seeking. Pure; any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

struct ByteRange {
  enum class Kind {
    whole,          // no usable Range: answer 200 with the whole file
    partial,        // answer 206 with bytes first..last (inclusive)
    unsatisfiable,  // answer 416 with "Content-Range: bytes */size"
  };
  Kind kind = Kind::whole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  std::uint64_t length() const { return kind == Kind::partial ? last - first + 1 : 0; }
};

// Reads `header` (the Range value, empty when absent) against a file of `size`
// bytes. A single range "bytes=a-b", "bytes=a-" or "bytes=-n" is honoured, the
// end clamped to the file; a range that starts at or past the end, or a
// suffix of zero bytes, is unsatisfiable. A header that does not parse, names
// another unit or lists several ranges is ignored (whole file), as RFC 9110
// allows.
ByteRange parse_byte_range(std::string_view header, std::uint64_t size);

// "bytes first-last/size" for a partial answer, "bytes */size" for 416.
std::string content_range(const ByteRange& range, std::uint64_t size);

}  // namespace shell
