#pragma once
// BGRX → BT.709 YUV at limited range, two picture rows at a time (one row of
// 2 × 2 averaged chroma). libyuv, which the helper uses elsewhere, converts
// RGB only in the BT.601 matrix; these rows do what its vector rows do
// (8-bit coefficients in pmaddubsw, pavgb for the chroma means) with the
// BT.709 coefficients, in AVX2 where the processor has it and in portable
// loops otherwise; both give the same bytes.
//
// Thread-safety: pure functions.

#include <cstdint>

namespace record {

// `width` even; `bgrx0`/`bgrx1` the two source rows, `y0`/`y1` the two luma
// rows; `uv` the interleaved chroma row (NV12).
void bt709_rows_nv12(const std::uint32_t* bgrx0, const std::uint32_t* bgrx1, int width, std::uint8_t* y0,
                     std::uint8_t* y1, std::uint16_t* uv);
// The same with planar chroma (YUV420P).
void bt709_rows_i420(const std::uint32_t* bgrx0, const std::uint32_t* bgrx1, int width, std::uint8_t* y0,
                     std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v);

// Whether the AVX2 rows are in use on this processor.
bool bt709_rows_vectorised();
// The portable rows alone (for comparing the two).
void bt709_rows_nv12_portable(const std::uint32_t* bgrx0, const std::uint32_t* bgrx1, int width, std::uint8_t* y0,
                              std::uint8_t* y1, std::uint16_t* uv);
void bt709_rows_i420_portable(const std::uint32_t* bgrx0, const std::uint32_t* bgrx1, int width, std::uint8_t* y0,
                              std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v);

}  // namespace record
