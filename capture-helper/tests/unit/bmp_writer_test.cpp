// The BMP files of frozen displays, read back by Leptonica's general decoder.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "freeze/bmp_writer.h"

namespace {

// Red follows x, green follows y and blue mixes both, so a flipped image or swapped channels give
// wrong colours. The images read back keep x below 5 and y below 4, so each product fits its byte:
// pixel (3, 1) is 0x784602.
std::uint32_t pattern(int x, int y) { return (std::uint32_t(x * 40) << 16) | (std::uint32_t(y * 70) << 8) | (x ^ y); }

class BmpWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/bmp-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

freeze::RowSource pattern_rows(int width) {
  // The width is captured by value because the returned function outlives this call. Blue goes
  // first: (3, 1) is stored as 2, 70, 120.
  return [width](int y, std::uint8_t* bgr) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t rgb = pattern(x, y);
      bgr[3 * x] = static_cast<std::uint8_t>(rgb);
      bgr[3 * x + 1] = static_cast<std::uint8_t>(rgb >> 8);
      bgr[3 * x + 2] = static_cast<std::uint8_t>(rgb >> 16);
    }
  };
}

TEST_F(BmpWriter, PixelsReadBackExactlyWithRowPaddingAndOrientation) {
  // Width 5: 15 bytes per row, padded to 16.
  for (auto [w, h] : {std::pair{5, 3}, std::pair{4, 4}, std::pair{1, 1}}) {
    const std::string path = dir_ / ("img" + std::to_string(w) + ".bmp");
    ASSERT_EQ(freeze::write_bmp(path, w, h, pattern_rows(w)), freeze::BmpResult::ok);
    // Rounds up to a multiple of four: width 4 stays at 12 bytes, width 1 grows from 3 to 4. The
    // 5x3 file is 54 + 16 * 3 = 102 bytes.
    const std::size_t row = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
    EXPECT_EQ(std::filesystem::file_size(path), 54 + row * static_cast<std::size_t>(h));
    Pix* pix = pixRead(path.c_str());
    ASSERT_NE(pix, nullptr);
    ASSERT_EQ(pixGetWidth(pix), w);
    ASSERT_EQ(pixGetHeight(pix), h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        l_int32 r, g, b;
        pixGetRGBPixel(pix, x, y, &r, &g, &b);
        const std::uint32_t rgb = (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
        EXPECT_EQ(rgb, pattern(x, y)) << w << "x" << h << " at " << x << "," << y;
      }
    pixDestroy(&pix);
  }
}

TEST_F(BmpWriter, ReportsWhichStepFailed) {
  EXPECT_EQ(freeze::write_bmp((dir_ / "missing" / "a.bmp").string(), 4, 4, pattern_rows(4)),
            freeze::BmpResult::cannot_create);

  // A file-size limit makes the writes fail half-way: the partial file goes.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit drops, since an unprivileged process cannot raise a lowered hard limit
  // again. With SIGXFSZ ignored, a write past the limit returns an error instead of ending the
  // process. This image needs 54 + 600 * 200 bytes.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto path = dir_ / "big.bmp";
  const auto result = freeze::write_bmp(path.string(), 200, 200, pattern_rows(200));
  // Restored before the checks, so a failing one cannot leave later tests under the limit.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(result, freeze::BmpResult::write_failed);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
