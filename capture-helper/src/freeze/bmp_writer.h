#pragma once
// The frozen-display files: 24-bit BMP (BITMAPINFOHEADER, BI_RGB, rows
// bottom-up, each padded to 4 bytes), which every general image decoder reads
// at full colour depth. Pure file I/O; any thread.
#include <cstdint>
#include <functional>
#include <string>

namespace freeze {

enum class BmpResult {
  ok,
  cannot_create,  // the file could not be opened for writing
  write_failed,   // writing or closing it failed (the partial file is removed)
};

// Fills `bgr` (3 × width bytes: blue, green, red per pixel) with row `y`,
// counted from the top.
using RowSource = std::function<void(int y, std::uint8_t* bgr)>;

BmpResult write_bmp(const std::string& path, int width, int height, const RowSource& rows);

}  // namespace freeze
