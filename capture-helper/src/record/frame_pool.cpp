#include "record/frame_pool.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace record {
namespace {

int align64(int n) { return (n + 63) & ~63; }

}  // namespace

FramePool::FramePool(int width, int height, AVPixelFormat format)
    : width_(width),
      height_(height),
      format_(format == AV_PIX_FMT_NV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P),
      luma_stride_(align64(width)),
      // NV12: one plane of interleaved U and V, as wide as the luma.
      chroma_stride_(format_ == AV_PIX_FMT_NV12 ? align64((width + 1) / 2 * 2) : align64((width + 1) / 2)),
      luma_size_(static_cast<size_t>(luma_stride_) * static_cast<size_t>(height)),
      chroma_size_(static_cast<size_t>(chroma_stride_) * static_cast<size_t>((height + 1) / 2)),
      // One chroma plane for NV12, two for YUV420P; room for the encoders'
      // SIMD reads past the end of a plane.
      pool_(av_buffer_pool_init(luma_size_ + (format_ == AV_PIX_FMT_NV12 ? 1 : 2) * chroma_size_ + 64,
                                av_buffer_alloc)) {}

FramePool::~FramePool() { av_buffer_pool_uninit(&pool_); }

FramePtr FramePool::acquire() {
  if (!pool_) return nullptr;
  FramePtr frame(av_frame_alloc());
  if (!frame) return nullptr;
  frame->buf[0] = av_buffer_pool_get(pool_);
  if (!frame->buf[0]) return nullptr;
  uint8_t* base = frame->buf[0]->data;
  frame->format = format_;
  frame->width = width_;
  frame->height = height_;
  frame->data[0] = base;
  frame->data[1] = base + luma_size_;
  frame->linesize[0] = luma_stride_;
  frame->linesize[1] = chroma_stride_;
  if (format_ == AV_PIX_FMT_YUV420P) {
    frame->data[2] = base + luma_size_ + chroma_size_;
    frame->linesize[2] = chroma_stride_;
  }
  return frame;
}

}  // namespace record
