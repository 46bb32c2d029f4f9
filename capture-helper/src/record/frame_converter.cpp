#include "record/frame_converter.h"

#include "record/bt709_rows.h"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace record {
namespace {

// Black at limited range.
constexpr int kBlackY = 16;
constexpr int kBlackUV = 128;

}  // namespace

FrameConverter::FrameConverter(int source_width, int source_height, int width, int height, AVPixelFormat format)
    : width_(width),
      height_(height),
      format_(format == AV_PIX_FMT_NV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P),
      scale_x_(source_width > 0 ? static_cast<double>(width) / source_width : 1.0),
      scale_y_(source_height > 0 ? static_cast<double>(height) / source_height : 1.0) {
  // A source of about the movie's size is taken pixel for pixel.
  if (std::abs(scale_x_ - 1.0) < 0.01 && std::abs(scale_y_ - 1.0) < 0.01) scale_x_ = scale_y_ = 1.0;
}

void FrameConverter::convert_rows(const std::uint8_t* bgrx, int stride, int w, int h, AVFrame* frame) {
  auto row = [&](int y) { return reinterpret_cast<const std::uint32_t*>(bgrx + static_cast<std::ptrdiff_t>(y) * stride); };
  for (int y = 0; y + 1 < h; y += 2) {
    std::uint8_t* y0 = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
    std::uint8_t* y1 = y0 + frame->linesize[0];
    const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(y / 2);
    if (format_ == AV_PIX_FMT_NV12) {
      bt709_rows_nv12(row(y), row(y + 1), w, y0, y1,
                      reinterpret_cast<std::uint16_t*>(frame->data[1] + c * frame->linesize[1]));
    } else {
      bt709_rows_i420(row(y), row(y + 1), w, y0, y1, frame->data[1] + c * frame->linesize[1],
                      frame->data[2] + c * frame->linesize[2]);
    }
  }
}

// Black outside the top-left `w` × `h` (even) of the frame.
void FrameConverter::fill_black(AVFrame* frame, int w, int h) {
  auto fill = [](std::uint8_t* plane, int stride, int x0, int x1, int y0, int y1, int value) {
    if (x1 <= x0) return;
    for (int y = y0; y < y1; ++y)
      std::memset(plane + static_cast<std::ptrdiff_t>(y) * stride + x0, value, static_cast<size_t>(x1 - x0));
  };
  fill(frame->data[0], frame->linesize[0], w, width_, 0, h, kBlackY);
  fill(frame->data[0], frame->linesize[0], 0, width_, h, height_, kBlackY);
  const int cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
  if (format_ == AV_PIX_FMT_NV12) {
    fill(frame->data[1], frame->linesize[1], w, 2 * cw, 0, h / 2, kBlackUV);
    fill(frame->data[1], frame->linesize[1], 0, 2 * cw, h / 2, ch, kBlackUV);
  } else {
    for (int p = 1; p <= 2; ++p) {
      fill(frame->data[p], frame->linesize[p], w / 2, cw, 0, h / 2, kBlackUV);
      fill(frame->data[p], frame->linesize[p], 0, cw, h / 2, ch, kBlackUV);
    }
  }
}

void FrameConverter::convert(const std::uint8_t* bgrx, int stride, int image_width, int image_height,
                             AVFrame* frame) {
  if (scale_x_ != 1.0 || scale_y_ != 1.0) {
    const int w = std::max(2, static_cast<int>(std::lround(image_width * scale_x_)));
    const int h = std::max(2, static_cast<int>(std::lround(image_height * scale_y_)));
    const size_t need = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    if (scratch_.size() < need) scratch_.resize(need);
    libyuv::ARGBScale(bgrx, stride, image_width, image_height, scratch_.data(), w * 4, w, h, libyuv::kFilterBox);
    bgrx = scratch_.data();
    stride = w * 4;
    image_width = w;
    image_height = h;
  }
  // At least the movie's size (a source trimmed to even, a window grown):
  // the movie's part from the top-left corner, nothing to border.
  if (image_width >= width_ && image_height >= height_) {
    convert_rows(bgrx, stride, width_, height_, frame);
    return;
  }
  // Smaller: the common part from the top-left corner (even, so that no
  // chroma sample straddles picture and border), black around it.
  const int w = std::min(image_width, width_) & ~1;
  const int h = std::min(image_height, height_) & ~1;
  if (w > 0 && h > 0) convert_rows(bgrx, stride, w, h, frame);
  fill_black(frame, std::max(w, 0), std::max(h, 0));
}

}  // namespace record
