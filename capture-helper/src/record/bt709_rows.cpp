// The loops below are meant to be vectorised, which needs more than -O2.
#pragma GCC optimize("O3")

#include "record/bt709_rows.h"

namespace record {
namespace {

// BT.709 at limited range in 1/32768 steps: Y = 16 + 219/255 × (0.2126 R +
// 0.7152 G + 0.0722 B); U and V = 128 + 224/255 × the scaled differences.
constexpr int kYR = 5983, kYG = 20127, kYB = 2032;
constexpr int kUR = -3298, kUG = -11094, kUB = 14392;
constexpr int kVR = 14392, kVG = -13073, kVB = -1319;

inline std::uint8_t luma(std::uint32_t p) {
  const int r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff),
            b = static_cast<int>(p & 0xff);
  return static_cast<std::uint8_t>((kYR * r + kYG * g + kYB * b + (16 << 15) + (1 << 14)) >> 15);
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

// The sums of R, G and B over a 2 × 2 block.
struct Sums {
  int r, g, b;
};
inline Sums block(const std::uint32_t* a, const std::uint32_t* c, int x) {
  const std::uint32_t p0 = a[2 * x], p1 = a[2 * x + 1], q0 = c[2 * x], q1 = c[2 * x + 1];
  // Red and blue summed side by side: 4 × 255 fits in each half.
  const std::uint32_t rb = (p0 & 0x00ff00ffu) + (p1 & 0x00ff00ffu) + (q0 & 0x00ff00ffu) + (q1 & 0x00ff00ffu);
  const std::uint32_t g = ((p0 >> 8) & 0xff) + ((p1 >> 8) & 0xff) + ((q0 >> 8) & 0xff) + ((q1 >> 8) & 0xff);
  return {static_cast<int>(rb >> 16), static_cast<int>(g), static_cast<int>(rb & 0xffff)};
}
inline std::uint32_t chroma_u(const Sums& s) {
  return static_cast<std::uint32_t>((kUR * s.r + kUG * s.g + kUB * s.b + (128 << 17) + (1 << 16)) >> 17) & 0xff;
}
inline std::uint32_t chroma_v(const Sums& s) {
  return static_cast<std::uint32_t>((kVR * s.r + kVG * s.g + kVB * s.b + (128 << 17) + (1 << 16)) >> 17) & 0xff;
}

__attribute__((target_clones("avx2", "default"))) void chroma_nv12(const std::uint32_t* __restrict a,
                                                                    const std::uint32_t* __restrict c, int width,
                                                                    std::uint16_t* __restrict uv) {
  for (int x = 0; x < width / 2; ++x) {
    const Sums s = block(a, c, x);
    uv[x] = static_cast<std::uint16_t>(chroma_u(s) | (chroma_v(s) << 8));
  }
}

__attribute__((target_clones("avx2", "default"))) void chroma_i420(const std::uint32_t* __restrict a,
                                                                    const std::uint32_t* __restrict c, int width,
                                                                    std::uint8_t* __restrict u,
                                                                    std::uint8_t* __restrict v) {
  for (int x = 0; x < width / 2; ++x) {
    const Sums s = block(a, c, x);
    u[x] = static_cast<std::uint8_t>(chroma_u(s));
    v[x] = static_cast<std::uint8_t>(chroma_v(s));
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
