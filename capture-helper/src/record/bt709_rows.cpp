// The portable loops below are meant to be vectorised, which needs more than -O2.
#pragma GCC optimize("O3")

#include "record/bt709_rows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QELVAR_BT709_AVX2 1
#endif

namespace record {
namespace {

// BT.709 at limited range in 1/256 steps (8-bit coefficients, as libyuv's
// BT.601 rows use): Y = 16 + 219/255 × (0.2126 R + 0.7152 G + 0.0722 B);
// U and V = 128 + 224/255 × the scaled differences. The chroma coefficients
// sum to zero, so grey stays exactly neutral (U's are rounded so that the
// sum stays zero with the smallest error).
constexpr int kYR = 47, kYG = 157, kYB = 16;
constexpr int kUR = -26, kUG = -87, kUB = 113;
constexpr int kVR = 112, kVG = -102, kVB = -10;

// Every path computes the same values: luma (c·rgb + 128) >> 8 + 16; chroma
// from the 2 × 2 block averaged in two steps, the two rows rounding up (as
// pavgb does), then the two columns rounding down, so that the two roundings
// do not add up; then (c·rgb + 128) >> 8 + 128 with a
// flooring shift. bench/capture measures the error against exact arithmetic.
inline std::uint8_t luma(std::uint32_t p) {
  // In 16 bits (the sum stays below 65536), so that the loop vectorises wide.
  const auto r = static_cast<std::uint16_t>((p >> 16) & 0xff), g = static_cast<std::uint16_t>((p >> 8) & 0xff),
             b = static_cast<std::uint16_t>(p & 0xff);
  const auto sum = static_cast<std::uint16_t>(kYR * r + kYG * g + kYB * b + 128);
  return static_cast<std::uint8_t>((sum >> 8) + 16);
}

// The byte-wise means of two pixels, all four bytes at once, rounding up
// (as pavgb) or down.
inline std::uint32_t avg_up(std::uint32_t a, std::uint32_t b) { return (a | b) - (((a ^ b) & 0xfefefefeu) >> 1); }
inline std::uint32_t avg_down(std::uint32_t a, std::uint32_t b) { return (a & b) + (((a ^ b) & 0xfefefefeu) >> 1); }

struct Mean {
  int r, g, b;
};
inline Mean block(const std::uint32_t* a, const std::uint32_t* c, int x) {
  const std::uint32_t m = avg_down(avg_up(a[2 * x], c[2 * x]), avg_up(a[2 * x + 1], c[2 * x + 1]));
  return {static_cast<int>((m >> 16) & 0xff), static_cast<int>((m >> 8) & 0xff), static_cast<int>(m & 0xff)};
}
inline std::uint8_t chroma_u(const Mean& m) {
  return static_cast<std::uint8_t>((kUR * m.r + kUG * m.g + kUB * m.b + 32896) >> 8);
}
inline std::uint8_t chroma_v(const Mean& m) {
  return static_cast<std::uint8_t>((kVR * m.r + kVG * m.g + kVB * m.b + 32896) >> 8);
}

// Portable rows from pixel `from` on (the tail the vector loop leaves, or
// the whole row on a processor without AVX2).
void luma_rows(const std::uint32_t* __restrict a, const std::uint32_t* __restrict c, int from, int width,
               std::uint8_t* __restrict y0, std::uint8_t* __restrict y1) {
  for (int x = from; x < width; ++x) {
    y0[x] = luma(a[x]);
    y1[x] = luma(c[x]);
  }
}
void chroma_nv12(const std::uint32_t* __restrict a, const std::uint32_t* __restrict c, int from, int width,
                 std::uint16_t* __restrict uv) {
  for (int x = from / 2; x < width / 2; ++x) {
    const Mean m = block(a, c, x);
    uv[x] = static_cast<std::uint16_t>(chroma_u(m) | (chroma_v(m) << 8));
  }
}
void chroma_i420(const std::uint32_t* __restrict a, const std::uint32_t* __restrict c, int from, int width,
                 std::uint8_t* __restrict u, std::uint8_t* __restrict v) {
  for (int x = from / 2; x < width / 2; ++x) {
    const Mean m = block(a, c, x);
    u[x] = chroma_u(m);
    v[x] = chroma_v(m);
  }
}

#ifdef QELVAR_BT709_AVX2

// 32 pixels of two rows per step. Luma: the pixels are made signed (− 128)
// so that the unsigned 8-bit coefficients (157 does not fit a signed byte)
// can multiply them in pmaddubsw; the 128 × Σc taken off comes back with the
// rounding and the offset of 16. Chroma: pavgb of the rows, then of the
// pixel pairs (rounding down), times the signed coefficients. hadd and pack work inside each
// 128-bit half: one permutation of 32-bit groups puts the results in order.
#define QELVAR_AVX2 __attribute__((target("avx2")))

QELVAR_AVX2 inline __m256i pixel_coefficients(int b, int g, int r) {
  const int word = (b & 0xff) | (g & 0xff) << 8 | (r & 0xff) << 16;
  return _mm256_set1_epi32(word);
}

QELVAR_AVX2 inline __m256i in_order(__m256i v) {
  return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Y of 16 pixels (two vectors of 8) as 16-bit values, in the order hadd
// leaves them.
QELVAR_AVX2 inline __m256i luma16(__m256i p0, __m256i p1) {
  const __m256i coeff = pixel_coefficients(kYB, kYG, kYR);
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i m0 = _mm256_maddubs_epi16(coeff, _mm256_xor_si256(p0, flip));
  const __m256i m1 = _mm256_maddubs_epi16(coeff, _mm256_xor_si256(p1, flip));
  // Σ c·(p − 128) + 128 × 220 + 128 + 16 × 256, wrapping: the result is
  // unsigned and below 65536.
  const __m256i sum = _mm256_add_epi16(_mm256_hadd_epi16(m0, m1), _mm256_set1_epi16(32384));
  return _mm256_srli_epi16(sum, 8);
}

QELVAR_AVX2 void luma_row_avx2(const std::uint32_t* src, int n, std::uint8_t* dst) {
  for (int x = 0; x < n; x += 32) {
    const __m256i* s = reinterpret_cast<const __m256i*>(src + x);
    const __m256i a = luma16(_mm256_loadu_si256(s), _mm256_loadu_si256(s + 1));
    const __m256i b = luma16(_mm256_loadu_si256(s + 2), _mm256_loadu_si256(s + 3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), in_order(_mm256_packus_epi16(a, b)));
  }
}

// The 2 × 2 means of 16 pixels of two rows: 8 pixels, as BGRX.
QELVAR_AVX2 inline __m256i means(const __m256i* a, const __m256i* c) {
  const __m256i v0 = _mm256_avg_epu8(_mm256_loadu_si256(a), _mm256_loadu_si256(c));
  const __m256i v1 = _mm256_avg_epu8(_mm256_loadu_si256(a + 1), _mm256_loadu_si256(c + 1));
  const __m256 f0 = _mm256_castsi256_ps(v0), f1 = _mm256_castsi256_ps(v1);
  const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(f0, f1, 0x88));
  const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(f0, f1, 0xdd));
  // pavgb rounds up; less the odd bit it rounds down.
  const __m256i odd_bit = _mm256_and_si256(_mm256_xor_si256(even, odd), _mm256_set1_epi8(1));
  return _mm256_sub_epi8(_mm256_avg_epu8(even, odd), odd_bit);
}

// U or V of 16 blocks as 16-bit values (with the offset of 128, the result
// in the low byte), in hadd's order.
QELVAR_AVX2 inline __m256i chroma16(__m256i m0, __m256i m1, __m256i coeff) {
  const __m256i sum = _mm256_hadd_epi16(_mm256_maddubs_epi16(m0, coeff), _mm256_maddubs_epi16(m1, coeff));
  return _mm256_add_epi16(sum, _mm256_set1_epi16(static_cast<short>(32896)));
}

template <bool kNv12>
QELVAR_AVX2 void chroma_avx2(const std::uint32_t* a, const std::uint32_t* c, int n, std::uint8_t* uv_or_u,
                             std::uint8_t* v_plane) {
  const __m256i cu = pixel_coefficients(kUB, kUG, kUR), cv = pixel_coefficients(kVB, kVG, kVR);
  for (int x = 0; x < n; x += 32) {
    const __m256i* ra = reinterpret_cast<const __m256i*>(a + x);
    const __m256i* rc = reinterpret_cast<const __m256i*>(c + x);
    const __m256i m0 = means(ra, rc), m1 = means(ra + 2, rc + 2);
    const __m256i u = chroma16(m0, m1, cu), v = chroma16(m0, m1, cv);
    if constexpr (kNv12) {
      const __m256i uv = _mm256_or_si256(_mm256_srli_epi16(u, 8), _mm256_and_si256(v, _mm256_set1_epi16(
                                                                                          static_cast<short>(0xff00))));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv_or_u + x), in_order(uv));
    } else {
      const __m256i uu = in_order(_mm256_srli_epi16(u, 8)), vv = in_order(_mm256_srli_epi16(v, 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(uv_or_u + x / 2),
                       _mm_packus_epi16(_mm256_castsi256_si128(uu), _mm256_extracti128_si256(uu, 1)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(v_plane + x / 2),
                       _mm_packus_epi16(_mm256_castsi256_si128(vv), _mm256_extracti128_si256(vv, 1)));
    }
  }
}

bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

#endif

}  // namespace

void bt709_rows_nv12(const std::uint32_t* bgrx0, const std::uint32_t* bgrx1, int width, std::uint8_t* y0,
                     std::uint8_t* y1, std::uint16_t* uv) {
  int done = 0;
#ifdef QELVAR_BT709_AVX2
  if (have_avx2()) {
    done = width & ~31;
    luma_row_avx2(bgrx0, done, y0);
    luma_row_avx2(bgrx1, done, y1);
    chroma_avx2<true>(bgrx0, bgrx1, done, reinterpret_cast<std::uint8_t*>(uv), nullptr);
  }
#endif
  luma_rows(bgrx0, bgrx1, done, width, y0, y1);
  chroma_nv12(bgrx0, bgrx1, done, width, uv);
}

void bt709_rows_i420(const std::uint32_t* bgrx0, const std::uint32_t* bgrx1, int width, std::uint8_t* y0,
                     std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
  int done = 0;
#ifdef QELVAR_BT709_AVX2
  if (have_avx2()) {
    done = width & ~31;
    luma_row_avx2(bgrx0, done, y0);
    luma_row_avx2(bgrx1, done, y1);
    chroma_avx2<false>(bgrx0, bgrx1, done, u, v);
  }
#endif
  luma_rows(bgrx0, bgrx1, done, width, y0, y1);
  chroma_i420(bgrx0, bgrx1, done, width, u, v);
}

bool bt709_rows_vectorised() {
#ifdef QELVAR_BT709_AVX2
  return have_avx2();
#else
  return false;
#endif
}

void bt709_rows_nv12_portable(const std::uint32_t* bgrx0, const std::uint32_t* bgrx1, int width, std::uint8_t* y0,
                              std::uint8_t* y1, std::uint16_t* uv) {
  luma_rows(bgrx0, bgrx1, 0, width, y0, y1);
  chroma_nv12(bgrx0, bgrx1, 0, width, uv);
}

void bt709_rows_i420_portable(const std::uint32_t* bgrx0, const std::uint32_t* bgrx1, int width, std::uint8_t* y0,
                              std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
  luma_rows(bgrx0, bgrx1, 0, width, y0, y1);
  chroma_i420(bgrx0, bgrx1, 0, width, u, v);
}

}  // namespace record
