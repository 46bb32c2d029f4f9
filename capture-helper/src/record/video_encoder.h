#pragma once
// The encode stage for video: libx264 (H.264 High) or libx265 (HEVC Main) at
// the recording's bit rate (peaks up to twice that over a buffer of twice
// that), a key frame at least every 2 s, frames timed on a 1/fps time base.
// Frames need not come on every tick: each one's duration is the distance to
// the next (x264 takes variable frame rate input and budgets its bits by
// time). The threads and the lookahead come from `encoder_tuning`, so that
// the encoder never holds back more than half a second of pictures: a
// recording killed outright loses at most that plus the fragment not yet
// written.
//
// The encoder ends the movie's fragments: before each key frame, after 2 s
// of pictures, and after a picture the capture marks (on a still screen,
// see ChangeDetector). Each packet is written once the next one is out,
// which gives its duration: the muxer never has to guess how long the last
// picture of a fragment lasts (a guess it would also impose on the next
// fragment's first picture).
//
// At the end the movie's decoding is made to reach its last picture, as
// readers that time packets by their decoding alone (a remux to MP4) need:
// a picture after a still spell waits for what follows it and becomes a key
// frame if the movie ends there, and the last decode times are raised to
// the end (raise_closing_decode_times).
//
// Threads: `open` runs on the set-up thread. `start` launches the encoder
// thread, which owns the codec context from then on: it takes pictures from
// the frame queue until the queue's end, encodes them, drains the encoder and
// writes every packet to its muxer track. `join` waits for that thread.
// x264/x265 run their own worker threads inside. `progress` is readable from
// any thread.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "record/av_handles.h"
#include "record/capture_plan.h"
#include "record/fragment_progress.h"
#include "record/frame_queue.h"

namespace record {

class MovieMuxer;

// How the encoder is run for one codec, picture size and frame rate.
struct EncoderTuning {
  int threads = 1;
  bool sliced_threads = false;  // threads share each frame (no frame of delay)
  int lookahead_threads = 0;    // 0: the encoder's own choice
  int rc_lookahead = -1;        // frames; -1: the preset's
  int sync_lookahead = -1;      // frames; -1: the encoder's own choice
  int bframes = -1;             // -1: the preset's
  int subpel_refine = -1;       // x264's sub-pixel motion search level; -1: the preset's
  bool constant_rate = false;   // every tick is a frame (no variable-rate input)
};

// Pictures the encoder may hold back: at most half a second's worth.
int held_back_budget(int fps);
EncoderTuning encoder_tuning(VideoCodec codec, int width, int height, int fps);
// Pictures the encoder holds back with that tuning (at most the budget).
int held_back_frames(VideoCodec codec, const EncoderTuning& tuning);
// Pictures that must follow one before the encoder thread has written it:
// those held back, the packet kept for its duration, and the B-frames'
// reordering (a B-frame comes out after the reference pictures that follow
// it, two places late in a pyramid).
int pictures_to_write_out(VideoCodec codec, const EncoderTuning& tuning);

// The decode times of the movie's last packets (in decode order: pts and
// dts, shifted dts raised in place). The encoder times a packet's decoding
// from the picture a few places before it in presentation order, so at the
// end of a movie whose last pictures are far apart (a lone picture after a
// still spell) the last decode time lags the end by that spell, and readers
// that time the last packet themselves (a remux to MP4) end the track there.
// Each decode time is raised as far as its own presentation time and the
// ones after it allow, the last to just before `end_dts` (where the decode
// timeline ends: the movie's end, less x264's opening shift); none is
// lowered, so the order stays strict and each packet is still decoded
// before it is shown.
struct PacketTiming {
  std::int64_t pts;
  std::int64_t dts;
};
void raise_closing_decode_times(std::vector<PacketTiming>& tail, std::int64_t end_dts);

struct VideoEncoderSettings {
  VideoCodec codec = VideoCodec::h264;
  int width = 0;
  int height = 0;
  int fps = 60;
  std::int64_t bitrate = 0;
  // Pictures come as NV12 (H.264 only); else YUV420P.
  bool nv12 = false;
};

// Whether the encoder for `codec` takes NV12 pictures.
bool codec_takes_nv12(VideoCodec codec);

// The x264 preset in use: "veryfast"; the benchmark may try another through
// the environment variable QELVAR_X264_PRESET.
std::string x264_preset();

// The opened codec context alone (the encoder thread's, or a test's).
CodecContextPtr open_video_codec(const VideoEncoderSettings& settings, std::string* error);

class VideoEncoder {
 public:
  static std::unique_ptr<VideoEncoder> open(const VideoEncoderSettings& settings, std::string* error);
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // For the muxer's track; read before `start`.
  const AVCodecContext* context() const { return context_.get(); }
  // How far the fragments written reach.
  const FragmentProgress* progress() const { return &progress_; }

  // `on_write_failure` is called on the encoder thread with the libav* error
  // of the first packet the muxer refused; `on_encode_failure` likewise when
  // the encoder itself fails.
  void start(FrameQueue* queue, MovieMuxer* muxer, int track, std::function<void(int)> on_write_failure,
             std::function<void(int)> on_encode_failure);
  void join();

 private:
  explicit VideoEncoder(CodecContextPtr context)
      : context_(std::move(context)), fps_(std::max(1, context_->time_base.den)) {}
  void run(FrameQueue* queue, MovieMuxer* muxer, int track);
  // Sends one picture (or the end) and writes what comes out.
  int encode(MovieMuxer* muxer, int track, AVPacket* packet, FrameQueue::Item item);
  // Writes what the encoder has ready; `last` after the final flush.
  int drain(MovieMuxer* muxer, int track, AVPacket* packet, bool last);
  // A packet out of the encoder: the one before it is written.
  void take(MovieMuxer* muxer, int track, AVPacket* packet);
  void write(MovieMuxer* muxer, int track, AVPacket* packet);
  void end_fragment(MovieMuxer* muxer);

  CodecContextPtr context_;
  const int fps_;
  FragmentProgress progress_;
  std::thread thread_;
  std::function<void(int)> on_write_failure_;
  std::function<void(int)> on_encode_failure_;
  bool write_failed_ = false;
  std::int64_t max_pts_ = AV_NOPTS_VALUE;    // the latest picture's pts
  std::int64_t first_dts_ = AV_NOPTS_VALUE;  // the first packet's decode time
  PacketPtr pending_;                        // out of the encoder, not yet written
  bool ending_ = false;                      // the last picture is in the encoder
  std::vector<PacketPtr> closing_;           // out of the encoder since then, not yet written
  std::vector<std::int64_t> unwritten_;      // pts of the pictures sent and not yet written
  std::int64_t fragment_start_dts_ = AV_NOPTS_VALUE;  // of the fragment under way's first packet
};

}  // namespace record
