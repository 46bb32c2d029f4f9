#include "record/video_encoder.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "record/frame_converter.h"
#include "record/frame_queue.h"
#include "record/movie_muxer.h"

namespace record {
namespace {

// Automatic threading on many cores drops frames and takes gigabytes. Six
// frame threads encode 1080p60 at about 95 fps. Above that pixel rate (4K30
// is twice it) the lookahead becomes the bottleneck (27 fps at 4K): eight
// threads with four lookahead threads reach 42 fps for the same CPU time.
struct Threading {
  int threads;
  int lookahead_threads;  // 0: x264's own choice
};

Threading threading_for(int width, int height, int fps) {
  const double pixel_rate = static_cast<double>(width) * height * fps;
  if (pixel_rate > 1920.0 * 1080 * 60 * 1.1) return {8, 4};
  return {6, 0};
}

}  // namespace

std::string x264_preset() {
  if (const char* p = std::getenv("QELVAR_X264_PRESET"); p && *p) return p;
  return "veryfast";
}

std::unique_ptr<VideoEncoder> VideoEncoder::open(const VideoEncoderSettings& s, std::string* error) {
  const char* name = s.codec == VideoCodec::hevc ? "libx265" : "libx264";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) {
    *error = fmt::format("找不到编码器 {}", name);
    return nullptr;
  }
  CodecContextPtr c(avcodec_alloc_context3(codec));
  if (!c) {
    *error = "内存不足";
    return nullptr;
  }
  c->width = s.width;
  c->height = s.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, s.fps};
  c->framerate = AVRational{s.fps, 1};
  c->gop_size = 2 * s.fps;
  c->bit_rate = s.bitrate;
  c->rc_max_rate = 2 * s.bitrate;
  c->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(2 * s.bitrate, INT32_MAX));
  const Threading threading = threading_for(s.width, s.height, s.fps);
  c->thread_count = threading.threads;
  c->color_primaries = kMovieColorPrimaries;
  c->color_trc = kMovieColorTransfer;
  c->colorspace = kMovieColorSpace;
  c->color_range = kMovieColorRange;
  // Parameter sets go into the movie header (the track's sample description).
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  AVDictionary* options = nullptr;
  if (s.codec == VideoCodec::hevc) {
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "x265-params", fmt::format("log-level=error:pools={}", threading.threads).c_str(), 0);
  } else {
    av_dict_set(&options, "preset", x264_preset().c_str(), 0);
    av_dict_set(&options, "profile", "high", 0);
    if (threading.lookahead_threads > 0)
      av_dict_set(&options, "x264-params", fmt::format("lookahead-threads={}", threading.lookahead_threads).c_str(), 0);
  }
  const int ret = avcodec_open2(c.get(), codec, &options);
  av_dict_free(&options);
  if (ret < 0) {
    *error = fmt::format("无法打开视频编码器 {}（{}）", name, av_error_text(ret));
    return nullptr;
  }
  return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(c)));
}

VideoEncoder::~VideoEncoder() {
  if (thread_.joinable()) thread_.join();
}

void VideoEncoder::start(FrameQueue* queue, MovieMuxer* muxer, int track, std::function<void(int)> on_write_failure,
                         std::function<void(int)> on_encode_failure) {
  on_write_failure_ = std::move(on_write_failure);
  on_encode_failure_ = std::move(on_encode_failure);
  thread_ = std::thread([this, queue, muxer, track] { run(queue, muxer, track); });
  pthread_setname_np(thread_.native_handle(), "qelvar.encode");
}

void VideoEncoder::join() {
  if (thread_.joinable()) thread_.join();
}

int VideoEncoder::drain(MovieMuxer* muxer, int track, AVPacket* packet) {
  for (;;) {
    int ret = avcodec_receive_packet(context_.get(), packet);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return 0;
    if (ret < 0) return ret;
    if (!write_failed_) {
      const int written = muxer->write(track, packet, context_->time_base);
      if (written < 0) {
        write_failed_ = true;
        if (on_write_failure_) on_write_failure_(written);
      }
    }
    av_packet_unref(packet);
  }
}

void VideoEncoder::run(FrameQueue* queue, MovieMuxer* muxer, int track) {
  PacketPtr packet(av_packet_alloc());
  bool failed = !packet;
  for (;;) {
    FrameQueue::Item item = queue->pop();
    const bool end = !item.frame;
    if (!failed) {
      // A null frame flushes the encoder; the drain then writes the rest.
      int ret = avcodec_send_frame(context_.get(), item.frame.get());
      item.frame.reset();  // back to the pool: the encoder keeps its own copy
      if (ret >= 0) ret = drain(muxer, track, packet.get());
      if (ret < 0) {
        failed = true;
        if (on_encode_failure_) on_encode_failure_(ret);
      }
    }
    // After a failure the queue is still emptied, so the capture never waits.
    if (end) return;
  }
}

}  // namespace record
