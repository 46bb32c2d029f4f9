#pragma once
// Reusable YUV 4:2:0 pictures for the video path (NV12, or YUV420P for an
// encoder that does not take NV12). Each picture is a
// reference-counted AVFrame whose planes come from a buffer pool, so a frame
// handed to the encoder is referenced, never copied, and its memory goes back
// to the pool when the last reference is dropped (no allocation per frame
// once the pool is warm).
//
// Thread-safety: `acquire` is thread-safe; frames may be released on any
// thread. The pool's memory lives until the pool and every frame from it are
// gone.

#include <memory>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/pixfmt.h>
}

#include "record/av_handles.h"

namespace record {

class FramePool {
 public:
  FramePool(int width, int height, AVPixelFormat format = AV_PIX_FMT_YUV420P);
  ~FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // A picture of the pool's size and format (rows aligned to 64 bytes), with
  // unspecified contents; empty when memory runs out.
  FramePtr acquire();

  int width() const { return width_; }
  int height() const { return height_; }
  AVPixelFormat format() const { return format_; }

 private:
  int width_;
  int height_;
  AVPixelFormat format_;
  int luma_stride_;
  int chroma_stride_;
  size_t luma_size_;
  size_t chroma_size_;
  AVBufferPool* pool_;
};

}  // namespace record
