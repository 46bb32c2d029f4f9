#pragma once
// The convert stage: a grabbed BGRX picture (bytes B, G, R, X) becomes the
// movie's YUV 4:2:0 picture (NV12 for H.264, YUV420P for HEVC) in the BT.709
// matrix at limited range, written straight into the planes of the frame
// that goes to the encoder (bt709_rows.h: AVX2 rows; measured by
// bench/capture at about 0.5 ms of CPU per 1080p frame, as much as libyuv's
// BT.601-only path, against 5 ms for libswscale's BT.709 path); no other copy
// of the picture is made. When the movie is
// smaller than the source (output scale below 1) the picture is scaled first
// (libyuv) into a scratch buffer of the movie's size. A
// picture of another size than expected (a window that was resized) is drawn
// from the top-left corner, cut where it is larger and bordered black where
// it is smaller.
//
// Thread-safety: one converter belongs to the capture thread.

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace record {

inline constexpr AVColorSpace kMovieColorSpace = AVCOL_SPC_BT709;
inline constexpr AVColorPrimaries kMovieColorPrimaries = AVCOL_PRI_BT709;
inline constexpr AVColorTransferCharacteristic kMovieColorTransfer = AVCOL_TRC_BT709;
inline constexpr AVColorRange kMovieColorRange = AVCOL_RANGE_MPEG;

class FrameConverter {
 public:
  // Pictures of `source_width` × `source_height` become movies of
  // `width` × `height` pixels in `format` (NV12 or YUV420P).
  FrameConverter(int source_width, int source_height, int width, int height,
                 AVPixelFormat format = AV_PIX_FMT_YUV420P);

  // Converts `bgrx` (`image_width` × `image_height`, rows `stride` bytes
  // apart, 4-byte aligned) into `frame`, a picture of the movie's size and
  // format.
  void convert(const std::uint8_t* bgrx, int stride, int image_width, int image_height, AVFrame* frame);

 private:
  // The top-left `w` × `h` (even) of the frame from the top-left of `bgrx`.
  void convert_rows(const std::uint8_t* bgrx, int stride, int w, int h, AVFrame* frame);
  void fill_black(AVFrame* frame, int w, int h);

  int width_;
  int height_;
  AVPixelFormat format_;
  double scale_x_;
  double scale_y_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace record
