// The picture's way into the encoder: pointer blending into the BGRX grab and
// the BGRX → YUV conversion into pooled frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "record/bt709_rows.h"
#include "record/frame_converter.h"
#include "record/frame_pool.h"
#include "x11/cursor_compositor.h"

namespace record {
namespace {

struct Bgrx {
  int width, height;
  std::vector<std::uint8_t> bytes;
  Bgrx(int w, int h, std::uint32_t rgb) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 4) {
    for (int i = 0; i < w * h; ++i) set(i % w, i / w, rgb);
  }
  void set(int x, int y, std::uint32_t rgb) {
    std::uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = rgb & 0xff;
    p[1] = (rgb >> 8) & 0xff;
    p[2] = (rgb >> 16) & 0xff;
    p[3] = 0x5a;  // the junk fourth byte of an X image
  }
  std::uint32_t at(int x, int y) const {
    const std::uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
    return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
  }
  x11::GrabbedPicture picture() {
    x11::GrabbedPicture p;
    p.pixels = bytes.data();
    p.stride = width * 4;
    p.width = width;
    p.height = height;
    return p;
  }
};

TEST(CursorBlend, PremultipliedArgbIsBlendedOverAndClipped) {
  Bgrx screen(8, 8, 0x204080);
  // A 3 × 2 pointer in unsigned long pixels: opaque red, half-transparent
  // white (premultiplied: 0x80 per channel), fully transparent.
  const unsigned long pointer[] = {0xffff0000ul, 0x80808080ul, 0x00000000ul,
                                   0xff00ff00ul, 0xff0000fful, 0x00ffffff};
  auto picture = screen.picture();
  x11::blend_cursor(pointer, 3, 2, 6, -1, picture);  // partly off the right and top edges
  EXPECT_EQ(screen.at(6, 0), 0x00ff00u);
  EXPECT_EQ(screen.at(7, 0), 0x0000ffu);
  EXPECT_EQ(screen.at(5, 0), 0x204080u);  // left of the pointer: untouched
  x11::blend_cursor(pointer, 3, 2, 1, 1, picture);
  EXPECT_EQ(screen.at(1, 1), 0xff0000u);
  // 0x80 + c × 127/255 for c = 0x20, 0x40, 0x80
  EXPECT_EQ(screen.at(2, 1), (0x80u + 0x10u) << 16 | (0x80u + 0x20u) << 8 | (0x80u + 0x40u));
  EXPECT_EQ(screen.at(3, 1), 0x204080u);  // alpha 0 leaves the screen as it was
  EXPECT_EQ(screen.bytes[(1 * 8 + 1) * 4 + 3], 0x5a);  // the fourth byte is not written
}

// The Y, U and V of a pixel at limited range, BT.709.
struct Yuv {
  int y, u, v;
};
Yuv expected_yuv(int r, int g, int b) {
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return {static_cast<int>(std::lround(16 + 219 * y / 255)),
          static_cast<int>(std::lround(128 + 224 * (b - y) / 1.8556 / 255)),
          static_cast<int>(std::lround(128 + 224 * (r - y) / 1.5748 / 255))};
}

// U and V at a chroma position of either layout.
int u_at(const AVFrame* f, int x, int y) {
  return f->format == AV_PIX_FMT_NV12 ? f->data[1][y * f->linesize[1] + 2 * x] : f->data[1][y * f->linesize[1] + x];
}
int v_at(const AVFrame* f, int x, int y) {
  return f->format == AV_PIX_FMT_NV12 ? f->data[1][y * f->linesize[1] + 2 * x + 1] : f->data[2][y * f->linesize[2] + x];
}

const AVPixelFormat kFormats[] = {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P};

TEST(FrameConverter, ConvertsIntoTheFramePlanesInTheTaggedBt709Matrix) {
  // Saturated colours tell the matrices apart: BT.601 puts pure blue at Y 41,
  // BT.709 at 32.
  const std::uint32_t colours[] = {0x000000, 0xffffff, 0xff0000, 0x00ff00, 0x0000ff, 0x808080, 0x3366cc};
  for (AVPixelFormat format : kFormats) {
    FramePool pool(64, 32, format);
    FrameConverter converter(64, 32, 64, 32, format);
    for (std::uint32_t c : colours) {
      Bgrx screen(64, 32, c);
      FramePtr frame = pool.acquire();
      ASSERT_TRUE(frame);
      ASSERT_EQ(frame->format, format);
      converter.convert(screen.bytes.data(), 64 * 4, 64, 32, frame.get());
      const Yuv want = expected_yuv(c >> 16, (c >> 8) & 0xff, c & 0xff);
      EXPECT_NEAR(frame->data[0][5 * frame->linesize[0] + 7], want.y, 1) << std::hex << c;
      EXPECT_NEAR(u_at(frame.get(), 3, 3), want.u, 2) << std::hex << c;
      EXPECT_NEAR(v_at(frame.get(), 3, 3), want.v, 2) << std::hex << c;
    }
  }
  EXPECT_EQ(kMovieColorSpace, AVCOL_SPC_BT709);
  EXPECT_EQ(kMovieColorRange, AVCOL_RANGE_MPEG);
}

// The vector rows cover widths in steps of 32 pixels and leave the rest to
// the portable loop: both must give the same bytes, within a code value of
// exact arithmetic, at every width around those steps.
TEST(Bt709Rows, VectorAndPortableRowsAgreeAndStayWithinACodeValue) {
  std::mt19937 random(11);
  for (int w : {2, 30, 32, 34, 62, 64, 66, 96, 1002}) {
    std::vector<std::uint32_t> a(w), c(w);
    for (int i = 0; i < w; ++i) {
      a[i] = random();
      c[i] = random();
    }
    std::vector<std::uint8_t> y(2 * w), y_portable(2 * w), u(w / 2), v(w / 2), u_portable(w / 2), v_portable(w / 2);
    std::vector<std::uint16_t> uv(w / 2), uv_portable(w / 2);
    bt709_rows_nv12(a.data(), c.data(), w, y.data(), y.data() + w, uv.data());
    bt709_rows_nv12_portable(a.data(), c.data(), w, y_portable.data(), y_portable.data() + w, uv_portable.data());
    EXPECT_EQ(y, y_portable) << w;
    EXPECT_EQ(uv, uv_portable) << w;
    bt709_rows_i420(a.data(), c.data(), w, y.data(), y.data() + w, u.data(), v.data());
    bt709_rows_i420_portable(a.data(), c.data(), w, y_portable.data(), y_portable.data() + w, u_portable.data(),
                             v_portable.data());
    EXPECT_EQ(y, y_portable) << w;
    EXPECT_EQ(u, u_portable) << w;
    EXPECT_EQ(v, v_portable) << w;
    for (int x = 0; x < w / 2; ++x) {
      EXPECT_EQ(u[x], uv[x] & 0xff);
      EXPECT_EQ(v[x], uv[x] >> 8);
    }
    auto channel = [](std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xff); };
    for (int x = 0; x < w; ++x) {
      const Yuv want = expected_yuv(channel(a[x], 16), channel(a[x], 8), channel(a[x], 0));
      EXPECT_NEAR(y[x], want.y, 1) << w << " " << x;
    }
    for (int x = 0; x < w / 2; ++x) {
      // The exact mean of the block, rounded to whole values as expected_yuv takes them.
      auto mean = [&](int shift) {
        return (channel(a[2 * x], shift) + channel(a[2 * x + 1], shift) + channel(c[2 * x], shift) +
                channel(c[2 * x + 1], shift) + 2) / 4;
      };
      const Yuv want = expected_yuv(mean(16), mean(8), mean(0));
      EXPECT_NEAR(u[x], want.u, 1) << w << " " << x;
      EXPECT_NEAR(v[x], want.v, 1) << w << " " << x;
    }
  }
}

TEST(FrameConverter, AWindowOfAnotherSizeIsCutOrBorderedBlack) {
  for (AVPixelFormat format : kFormats) {
    FramePool pool(32, 16, format);
    FrameConverter converter(32, 16, 32, 16, format);
    Bgrx small(20, 10, 0xffffff);  // the window shrank
    FramePtr frame = pool.acquire();
    converter.convert(small.bytes.data(), 20 * 4, 20, 10, frame.get());
    EXPECT_EQ(frame->data[0][2 * frame->linesize[0] + 2], 235);   // white content
    EXPECT_EQ(frame->data[0][12 * frame->linesize[0] + 2], 16);   // black below it
    EXPECT_EQ(frame->data[0][2 * frame->linesize[0] + 25], 16);   // black beside it
    EXPECT_EQ(u_at(frame.get(), 14, 7), 128);  // neutral chroma in the border
    EXPECT_EQ(v_at(frame.get(), 14, 7), 128);

    Bgrx large(40, 30, 0x000000);  // the window grew: the top-left part is kept
    large.set(31, 15, 0xffffff);
    large.set(30, 14, 0xffffff);
    large.set(31, 14, 0xffffff);
    large.set(30, 15, 0xffffff);
    frame = pool.acquire();
    converter.convert(large.bytes.data(), 40 * 4, 40, 30, frame.get());
    EXPECT_EQ(frame->data[0][15 * frame->linesize[0] + 31], 235);
    EXPECT_EQ(frame->data[0][0], 16);
  }
}

// An odd window trimmed to the movie's even size is taken pixel for pixel:
// a one-pixel scale would blur every edge.
TEST(FrameConverter, ATrimmedOddSourceKeepsItsEdgesSharp) {
  FramePool pool(60, 40, AV_PIX_FMT_NV12);
  FrameConverter converter(60, 40, 60, 40, AV_PIX_FMT_NV12);
  Bgrx odd(61, 41, 0x000000);
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 61; x += 2) odd.set(x, y, 0xffffff);  // one-pixel stripes
  FramePtr frame = pool.acquire();
  converter.convert(odd.bytes.data(), 61 * 4, 61, 41, frame.get());
  for (int x = 0; x < 60; ++x) EXPECT_EQ(frame->data[0][20 * frame->linesize[0] + x], x % 2 ? 16 : 235) << x;
}

TEST(FrameConverter, ScalesDownWhenTheMovieIsSmaller) {
  FramePool pool(32, 16, AV_PIX_FMT_NV12);
  FrameConverter converter(64, 32, 32, 16, AV_PIX_FMT_NV12);
  Bgrx screen(64, 32, 0x000000);
  for (int y = 0; y < 32; ++y)
    for (int x = 32; x < 64; ++x) screen.set(x, y, 0xffffff);  // right half white
  FramePtr frame = pool.acquire();
  converter.convert(screen.bytes.data(), 64 * 4, 64, 32, frame.get());
  EXPECT_EQ(frame->width, 32);
  EXPECT_NEAR(frame->data[0][8 * frame->linesize[0] + 4], 16, 2);
  EXPECT_NEAR(frame->data[0][8 * frame->linesize[0] + 28], 235, 2);
}

TEST(FramePool, FramesAreReusedAndReferenceCounted) {
  FramePool pool(1920, 1080);
  FramePtr a = pool.acquire();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(a->linesize[0] % 64, 0);
  const std::uint8_t* planes = a->data[0];
  FramePtr ref(av_frame_clone(a.get()));  // a reference shares the planes
  EXPECT_EQ(ref->data[0], planes);
  a.reset();
  ref.reset();
  FramePtr b = pool.acquire();  // the buffer came back to the pool
  EXPECT_EQ(b->data[0], planes);
}

}  // namespace
}  // namespace record
