#pragma once
// The convert stage: a grabbed BGRX picture (libyuv calls the layout ARGB:
// bytes B, G, R, X) becomes the movie's YUV 4:2:0 picture, written by libyuv
// straight into the planes of the frame that goes to the encoder; no other
// copy of the picture is made. When the movie is smaller than the source
// (output scale below 1) the picture is scaled first into a scratch buffer of
// the movie's size. A picture of another size than expected (a window that
// was resized) is drawn from the top-left corner, cut where it is larger and
// bordered black where it is smaller.
//
// libyuv's RGB to YUV conversion uses the BT.601 matrix at limited range;
// the colour tags below say so, so that players decode the colours right.
//
// Thread-safety: one converter belongs to the capture thread.

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace record {

inline constexpr AVColorSpace kMovieColorSpace = AVCOL_SPC_SMPTE170M;
inline constexpr AVColorPrimaries kMovieColorPrimaries = AVCOL_PRI_BT709;
inline constexpr AVColorTransferCharacteristic kMovieColorTransfer = AVCOL_TRC_BT709;
inline constexpr AVColorRange kMovieColorRange = AVCOL_RANGE_MPEG;

class FrameConverter {
 public:
  // Pictures of `source_width` × `source_height` become movies of
  // `width` × `height` pixels.
  FrameConverter(int source_width, int source_height, int width, int height);

  // Converts `bgrx` (`image_width` × `image_height`, rows `stride` bytes
  // apart) into `frame`, a YUV420P picture of the movie's size.
  void convert(const std::uint8_t* bgrx, int stride, int image_width, int image_height, AVFrame* frame);

 private:
  void convert_same_size(const std::uint8_t* bgrx, int stride, int image_width, int image_height,
                         AVFrame* frame);

  int width_;
  int height_;
  double scale_x_;
  double scale_y_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace record
