#pragma once
// The encode stage for video: libx264 (H.264 High) or libx265 (HEVC Main) at
// the recording's bit rate (peaks up to twice that over a buffer of twice
// that), a key frame at least every 2 s, frames timed on a 1/fps time base,
// six encoder threads (eight, with four lookahead threads, above the pixel
// rate of 1080p60).
//
// Threads: `open` runs on the set-up thread. `start` launches the encoder
// thread, which owns the codec context from then on: it takes pictures from
// the frame queue until the queue's end, encodes them, drains the encoder and
// writes every packet to its muxer track. `join` waits for that thread.
// x264/x265 run their own worker threads inside.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "record/av_handles.h"
#include "record/capture_plan.h"

namespace record {

class FrameQueue;
class MovieMuxer;

struct VideoEncoderSettings {
  VideoCodec codec = VideoCodec::h264;
  int width = 0;
  int height = 0;
  int fps = 60;
  std::int64_t bitrate = 0;
};

// The x264 preset in use: "veryfast"; the benchmark may try another through
// the environment variable QELVAR_X264_PRESET.
std::string x264_preset();

class VideoEncoder {
 public:
  static std::unique_ptr<VideoEncoder> open(const VideoEncoderSettings& settings, std::string* error);
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // For the muxer's track; read before `start`.
  const AVCodecContext* context() const { return context_.get(); }

  // `on_write_failure` is called on the encoder thread with the libav* error
  // of the first packet the muxer refused; `on_encode_failure` likewise when
  // the encoder itself fails.
  void start(FrameQueue* queue, MovieMuxer* muxer, int track, std::function<void(int)> on_write_failure,
             std::function<void(int)> on_encode_failure);
  void join();

 private:
  explicit VideoEncoder(CodecContextPtr context) : context_(std::move(context)) {}
  void run(FrameQueue* queue, MovieMuxer* muxer, int track);
  int drain(MovieMuxer* muxer, int track, AVPacket* packet);

  CodecContextPtr context_;
  std::thread thread_;
  std::function<void(int)> on_write_failure_;
  std::function<void(int)> on_encode_failure_;
  bool write_failed_ = false;
};

}  // namespace record
