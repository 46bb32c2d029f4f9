// The loops below are meant to be vectorised, which needs more than -O2.
#pragma GCC optimize("O3")

#include "record/bt709_rows.h"

namespace record {
namespace {

// BT.709 at limited range in 1/256 steps, the precision libyuv works in:
// Y = 16 + 219/255 × (0.2126 R + 0.7152 G + 0.0722 B); U and V = 128 + 224/255
// × the scaled differences. 16-bit arithmetic throughout (16 lanes per AVX2
// vector): the luma sums stay below 65536, the chroma ones within ±32768.
constexpr std::uint16_t kYR = 47, kYG = 157, kYB = 16;
constexpr std::int16_t kUR = -26, kUG = -86, kUB = 112;
constexpr std::int16_t kVR = 112, kVG = -102, kVB = -10;

inline std::uint8_t luma(std::uint32_t p) {
  const auto r = static_cast<std::uint16_t>((p >> 16) & 0xff), g = static_cast<std::uint16_t>((p >> 8) & 0xff),
             b = static_cast<std::uint16_t>(p & 0xff);
  const auto sum = static_cast<std::uint16_t>(kYR * r + kYG * g + kYB * b + 128);
  return static_cast<std::uint8_t>((sum >> 8) + 16);
}

__attribute__((target_clones("avx2", "default"))) void luma_rows(const std::uint32_t* __restrict a,
                                                                  const std::uint32_t* __restrict c, int width,
                                                                  std::uint8_t* __restrict y0,
                                                                  std::uint8_t* __restrict y1) {
  for (int x = 0; x < width; ++x) {
    y0[x] = luma(a[x]);
    y1[x] = luma(c[x]);
  }
}

// The mean R, G and B of a 2 × 2 block.
struct Mean {
  std::int16_t r, g, b;
};
inline Mean block(const std::uint32_t* a, const std::uint32_t* c, int x) {
  const std::uint32_t p0 = a[2 * x], p1 = a[2 * x + 1], q0 = c[2 * x], q1 = c[2 * x + 1];
  // Red and blue summed side by side: 4 × 255 fits in each half.
  const std::uint32_t rb = (p0 & 0x00ff00ffu) + (p1 & 0x00ff00ffu) + (q0 & 0x00ff00ffu) + (q1 & 0x00ff00ffu);
  const std::uint32_t g = ((p0 >> 8) & 0xff) + ((p1 >> 8) & 0xff) + ((q0 >> 8) & 0xff) + ((q1 >> 8) & 0xff);
  return {static_cast<std::int16_t>(((rb >> 16) + 2) >> 2), static_cast<std::int16_t>((g + 2) >> 2),
          static_cast<std::int16_t>(((rb & 0xffff) + 2) >> 2)};
}
inline std::uint8_t chroma_u(const Mean& m) {
  return static_cast<std::uint8_t>(((kUR * m.r + kUG * m.g + kUB * m.b + 128) >> 8) + 128);
}
inline std::uint8_t chroma_v(const Mean& m) {
  return static_cast<std::uint8_t>(((kVR * m.r + kVG * m.g + kVB * m.b + 128) >> 8) + 128);
}

__attribute__((target_clones("avx2", "default"))) void chroma_nv12(const std::uint32_t* __restrict a,
                                                                    const std::uint32_t* __restrict c, int width,
                                                                    std::uint16_t* __restrict uv) {
  for (int x = 0; x < width / 2; ++x) {
    const Mean m = block(a, c, x);
    uv[x] = static_cast<std::uint16_t>(chroma_u(m) | (chroma_v(m) << 8));
  }
}

__attribute__((target_clones("avx2", "default"))) void chroma_i420(const std::uint32_t* __restrict a,
                                                                    const std::uint32_t* __restrict c, int width,
                                                                    std::uint8_t* __restrict u,
                                                                    std::uint8_t* __restrict v) {
  for (int x = 0; x < width / 2; ++x) {
    const Mean m = block(a, c, x);
    u[x] = chroma_u(m);
    v[x] = chroma_v(m);
  }
}

}  // namespace

void bt709_rows_nv12(const std::uint32_t* bgrx0, const std::uint32_t* bgrx1, int width, std::uint8_t* y0,
                     std::uint8_t* y1, std::uint16_t* uv) {
  luma_rows(bgrx0, bgrx1, width, y0, y1);
  chroma_nv12(bgrx0, bgrx1, width, uv);
}

void bt709_rows_i420(const std::uint32_t* bgrx0, const std::uint32_t* bgrx1, int width, std::uint8_t* y0,
                     std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
  luma_rows(bgrx0, bgrx1, width, y0, y1);
  chroma_i420(bgrx0, bgrx1, width, u, v);
}

}  // namespace record
