/*
 * Writes 24-bit BMP files in batches of rows and deletes those that are not completed. The header
 * is written first, from the final dimensions, so the caller must then supply exactly that many
 * rows, top row first; they are not counted here. Rows pass through the reusable buffer (rows,
 * then commit) or come straight from the caller's memory (write_rows). A write error sticks until
 * finish reports it, and an object destroyed before finish removes its file.
 */
#include "freeze/bmp_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace freeze {
namespace {

constexpr std::size_t kHeaderBytes = 54;

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One write may take only part of the data or be interrupted by a signal, so the remainder is sent
// again until nothing is left.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<BmpFile> BmpFile::create(const std::string& path, int width, int height, BmpResult* result) {
  *result = BmpResult::write_failed;
  if (width <= 0 || height <= 0) return nullptr;
  // Rounds up to a multiple of 4: width 5 needs 15 bytes, and (15 + 3) & ~3 gives 16.
  const std::size_t row_bytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
  const std::uint64_t image_bytes = std::uint64_t(row_bytes) * static_cast<std::uint64_t>(height);
  // Refused before the open, so a file already at this path is not truncated.
  if (image_bytes + kHeaderBytes > 0x7FFFFFFFull) return nullptr;

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *result = BmpResult::cannot_create;
    return nullptr;
  }
  std::unique_ptr<BmpFile> file(new BmpFile(fd, path, row_bytes));
  std::uint8_t header[kHeaderBytes] = {'B', 'M'};
  put32(header + 2, static_cast<std::uint32_t>(kHeaderBytes + image_bytes));
  put32(header + 10, kHeaderBytes);          // pixel data offset
  put32(header + 14, 40);                    // BITMAPINFOHEADER
  put32(header + 18, static_cast<std::uint32_t>(width));
  put32(header + 22, static_cast<std::uint32_t>(-height));  // negative: top-down
  put16(header + 26, 1);                     // planes
  put16(header + 28, 24);                    // bits per pixel
  put32(header + 30, 0);                     // BI_RGB
  put32(header + 34, static_cast<std::uint32_t>(image_bytes));
  put32(header + 38, 2835);                  // 72 dpi
  put32(header + 42, 2835);
  if (!write_all(fd, header, sizeof header)) return nullptr;  // the file goes with `file`
  *result = BmpResult::ok;
  return file;
}

BmpFile::~BmpFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
}

std::uint8_t* BmpFile::rows(int rows) {
  const std::size_t size = row_bytes_ * static_cast<std::size_t>(std::max(rows, 0));
  // Zero-filled when grown: the row padding stays zero.
  if (buffer_.size() < size) buffer_.resize(size, 0);
  return buffer_.data();
}

bool BmpFile::commit(int rows) { return write_rows(buffer_.data(), rows); }

bool BmpFile::write_rows(const std::uint8_t* data, int rows) {
  if (!failed_ && !write_all(fd_, data, row_bytes_ * static_cast<std::size_t>(std::max(rows, 0)))) failed_ = true;
  return !failed_;
}

BmpResult BmpFile::finish() {
  const int fd = fd_;
  // From here on the destructor does nothing: it neither closes the descriptor again nor deletes
  // the finished file.
  fd_ = -1;
  const bool ok = ::close(fd) == 0 && !failed_;
  if (!ok) {
    ::unlink(path_.c_str());
    return BmpResult::write_failed;
  }
  return BmpResult::ok;
}

BmpResult write_bmp(const std::string& path, int width, int height, const RowSource& rows) {
  BmpResult result;
  auto file = BmpFile::create(path, width, height, &result);
  if (!file) return result;
  // Batches of about 1 MiB.
  const int batch = static_cast<int>(std::max<std::size_t>(1, (1u << 20) / file->row_bytes()));
  // At width 1920 a row takes 5760 bytes, so a batch is 182 rows, and 1080 rows go out as five
  // full batches and one of 170.
  for (int top = 0; top < height; top += batch) {
    const int count = std::min(batch, height - top);
    std::uint8_t* out = file->rows(count);
    for (int i = 0; i < count; ++i) rows(top + i, out + static_cast<std::size_t>(i) * file->row_bytes());
    if (!file->commit(count)) break;
  }
  return file->finish();
}

}  // namespace freeze
