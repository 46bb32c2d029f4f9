#include "freeze/bmp_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace freeze {
namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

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

BmpResult write_bmp(const std::string& path, int width, int height, const RowSource& rows) {
  if (width <= 0 || height <= 0) return BmpResult::write_failed;
  const std::size_t row_bytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
  const std::uint64_t image_bytes = std::uint64_t(row_bytes) * static_cast<std::uint64_t>(height);
  if (image_bytes + 54 > 0xFFFFFFFFull) return BmpResult::write_failed;

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return BmpResult::cannot_create;

  std::uint8_t header[54] = {'B', 'M'};
  put32(header + 2, static_cast<std::uint32_t>(54 + image_bytes));
  put32(header + 10, 54);                    // pixel data offset
  put32(header + 14, 40);                    // BITMAPINFOHEADER
  put32(header + 18, static_cast<std::uint32_t>(width));
  put32(header + 22, static_cast<std::uint32_t>(height));  // positive: bottom-up
  put16(header + 26, 1);                     // planes
  put16(header + 28, 24);                    // bits per pixel
  put32(header + 30, 0);                     // BI_RGB
  put32(header + 34, static_cast<std::uint32_t>(image_bytes));
  put32(header + 38, 2835);                  // 72 dpi
  put32(header + 42, 2835);

  bool ok = write_all(fd, header, sizeof header);
  // Rows go out in batches of about 1 MiB.
  const int batch_rows = static_cast<int>(std::max<std::size_t>(1, (1u << 20) / row_bytes));
  std::vector<std::uint8_t> buffer(row_bytes * static_cast<std::size_t>(batch_rows), 0);
  for (int bottom = height - 1; ok && bottom >= 0; bottom -= batch_rows) {
    const int count = std::min(batch_rows, bottom + 1);
    for (int i = 0; i < count; ++i) rows(bottom - i, buffer.data() + static_cast<std::size_t>(i) * row_bytes);
    ok = write_all(fd, buffer.data(), static_cast<std::size_t>(count) * row_bytes);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(path.c_str());
    return BmpResult::write_failed;
  }
  return BmpResult::ok;
}

}  // namespace freeze
