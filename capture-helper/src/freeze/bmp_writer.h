#pragma once
// The frozen-display files: 24-bit BMP (BITMAPINFOHEADER, BI_RGB, rows
// top-down — a negative height — each padded to 4 bytes), which every
// general image decoder reads at full colour depth. Pure file I/O; any
// thread, one thread per file.
//
// Rows go to the file in batches from one small buffer that is used again
// and again: a buffer of the whole image would cost a page fault per 4 KiB
// on its first touch, more than writing the file itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace freeze {

enum class BmpResult {
  ok,
  cannot_create,  // the file could not be opened for writing
  write_failed,   // writing or closing it failed (the partial file is removed)
};

class BmpFile {
 public:
  // Creates the file and writes its header; empty with `result` set when it
  // cannot be created or the size is beyond the format.
  static std::unique_ptr<BmpFile> create(const std::string& path, int width, int height, BmpResult* result);
  ~BmpFile();  // an unfinished file is removed
  BmpFile(const BmpFile&) = delete;
  BmpFile& operator=(const BmpFile&) = delete;

  std::size_t row_bytes() const { return row_bytes_; }
  // Room for `rows` rows (3 × width bytes each, blue, green, red per pixel,
  // `row_bytes` apart), which `commit` then writes as the next rows.
  std::uint8_t* rows(int rows);
  bool commit(int rows);
  // Writes `rows` rows laid out as `rows` gives them, from memory of the
  // caller's.
  bool write_rows(const std::uint8_t* data, int rows);
  // Closes the file; the result of the whole file.
  BmpResult finish();

 private:
  BmpFile(int fd, std::string path, std::size_t row_bytes) : fd_(fd), path_(std::move(path)), row_bytes_(row_bytes) {}
  int fd_;
  std::string path_;
  std::size_t row_bytes_;
  std::vector<std::uint8_t> buffer_;
  bool failed_ = false;
};

// Fills `bgr` (3 × width bytes: blue, green, red per pixel) with row `y`,
// counted from the top.
using RowSource = std::function<void(int y, std::uint8_t* bgr)>;

BmpResult write_bmp(const std::string& path, int width, int height, const RowSource& rows);

}  // namespace freeze
