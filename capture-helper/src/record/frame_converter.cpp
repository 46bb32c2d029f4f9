#include "record/frame_converter.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>

namespace record {
namespace {

// Black at limited range.
constexpr int kBlackY = 16;
constexpr int kBlackUV = 128;

}  // namespace

FrameConverter::FrameConverter(int source_width, int source_height, int width, int height)
    : width_(width),
      height_(height),
      scale_x_(source_width > 0 ? static_cast<double>(width) / source_width : 1.0),
      scale_y_(source_height > 0 ? static_cast<double>(height) / source_height : 1.0) {}

void FrameConverter::convert(const std::uint8_t* bgrx, int stride, int image_width, int image_height,
                             AVFrame* frame) {
  // A source of about the movie's size is taken pixel for pixel.
  const bool unscaled = std::abs(scale_x_ - 1.0) < 0.01 && std::abs(scale_y_ - 1.0) < 0.01;
  if (unscaled) {
    convert_same_size(bgrx, stride, image_width, image_height, frame);
    return;
  }
  const int w = std::max(1, static_cast<int>(std::lround(image_width * scale_x_)));
  const int h = std::max(1, static_cast<int>(std::lround(image_height * scale_y_)));
  const size_t need = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  if (scratch_.size() < need) scratch_.resize(need);
  libyuv::ARGBScale(bgrx, stride, image_width, image_height, scratch_.data(), w * 4, w, h, libyuv::kFilterBox);
  convert_same_size(scratch_.data(), w * 4, w, h, frame);
}

void FrameConverter::convert_same_size(const std::uint8_t* bgrx, int stride, int image_width, int image_height,
                                       AVFrame* frame) {
  // At least the movie's size (a source trimmed to even, a window grown):
  // the movie's part from the top-left corner, nothing to border.
  if (image_width >= width_ && image_height >= height_) {
    libyuv::ARGBToI420(bgrx, stride, frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                       frame->data[2], frame->linesize[2], width_, height_);
    return;
  }
  // Smaller: the common part from the top-left corner (kept to even sizes so
  // that no chroma sample straddles picture and border), black around it.
  const int w = std::min(image_width, width_) & ~1;
  const int h = std::min(image_height, height_) & ~1;
  libyuv::I420Rect(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                   frame->linesize[2], 0, 0, width_, height_, kBlackY, kBlackUV, kBlackUV);
  if (w <= 0 || h <= 0) return;
  libyuv::ARGBToI420(bgrx, stride, frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                     frame->data[2], frame->linesize[2], w, h);
}

}  // namespace record
