#pragma once
// The encode stage for one audio track: AAC (libavcodec's `aac`) at 48 kHz,
// fed with captured blocks already placed on the movie timeline.
//
// Placement keeps the track gap-free and in step with the video: the track
// starts at movie time zero (silence up to its first block); a block that
// lies within 20 ms of where the previous one ended follows it seamlessly;
// a later block is preceded by silence, an earlier one loses its overlap.
// Nothing past the end time is written, and `finish` fills with silence up
// to it.
//
// Every block goes through a resampler (libswresample, 48 kHz to 48 kHz)
// that can make it a few samples longer or shorter: that is how a sound
// card's clock drift is absorbed without a jump (see audio/block_clock.h).
//
// Threads: `open` and `bind` run on the set-up thread; after that the
// audio encoder thread (record/audio_encode_thread.h) alone uses it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "record/av_handles.h"

namespace record {

class MovieMuxer;

class AudioEncoder {
 public:
  // `channels` 1 or 2, `bitrate` in bits per second.
  static std::unique_ptr<AudioEncoder> open(int channels, std::int64_t bitrate, std::string* error);
  ~AudioEncoder() = default;
  AudioEncoder(const AudioEncoder&) = delete;
  AudioEncoder& operator=(const AudioEncoder&) = delete;

  const AVCodecContext* context() const { return context_.get(); }
  // Where packets go; `on_write_failure` gets the libav* error of the first
  // refused packet.
  void bind(MovieMuxer* muxer, int track, std::function<void(int)> on_write_failure);

  // Interleaved samples, `frames` per channel, whose first sample lies at
  // `movie_time` nanoseconds (negative: partly before the start, which is
  // cut). `end_time`, when not negative, is where the movie ends.
  // `output_frames`, when positive, is the block's length after resampling.
  void append(const float* samples, int frames, std::int64_t movie_time, std::int64_t end_time = -1,
              int output_frames = -1);
  // Silence up to `movie_time`, for a track that nothing feeds (no capture,
  // or one that ended or stalled), so the track keeps pace with the video
  // (the movie's fragments are written only once every track has packets).
  // Samples that arrive later for time already filled lose that overlap.
  void keep_up(std::int64_t movie_time);
  // Fills up to `end_time` (when the track has begun), encodes the rest and
  // drains the encoder.
  void finish(std::int64_t end_time);

  // Whether any captured sample reached the track.
  bool got_samples() const { return got_samples_; }

 private:
  AudioEncoder(CodecContextPtr context, FramePtr frame, SwrPtr resampler);
  void place(std::int64_t count, std::int64_t movie_time, std::int64_t end_time);
  // From planes_ at `offset`, or silence when `samples` is false.
  void push(bool samples, std::int64_t offset, std::int64_t frames);
  void encode_frame(bool partial);
  void drain();

  CodecContextPtr context_;
  FramePtr frame_;  // one encoder frame being filled (planar float)
  SwrPtr resampler_;
  std::vector<float> planes_;  // the resampled block, planar, `plane_stride_` per channel
  int plane_stride_ = 0;
  PacketPtr packet_;
  int channels_;
  int frame_size_;
  int filled_ = 0;            // samples per channel in frame_
  std::int64_t next_ = -1;    // the track's next sample index; -1 before the first
  std::int64_t frame_pts_ = 0;
  bool got_samples_ = false;
  bool finished_ = false;

  MovieMuxer* muxer_ = nullptr;
  int track_ = -1;
  std::function<void(int)> on_write_failure_;
  bool write_failed_ = false;
};

}  // namespace record
