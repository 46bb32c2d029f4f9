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

bool above_1080p60(int width, int height, int fps) {
  return static_cast<double>(width) * height * fps > 1920.0 * 1080 * 60 * 1.1;
}

// The threads of the rows the table does not count out itself (sliced
// threads below 24 fps, 48 fps and more above 1080p60's pixel rate) and
// x265's thread pool. Automatic threading on many cores drops frames and
// takes gigabytes. Above 1080p60's pixel rate (4K30 is twice it) the
// lookahead becomes the bottleneck (27 fps at 4K with six threads): eight
// threads with four lookahead threads reach 42 fps for the same CPU time.
int threads_for(int width, int height, int fps) { return above_1080p60(width, height, fps) ? 8 : 6; }

}  // namespace

int held_back_budget(int fps) { return std::max(fps, 1) / 2; }

// What x264 holds back: max(B-frames, rc-lookahead) + frame threads − 1 +
// sync-lookahead + 1 for variable-rate input (it needs the next frame's time
// for a frame's duration). Every term is fitted into half a second of
// frames. Below 24 fps frame threads do not fit: the threads then share each
// frame (sliced threads, no delay), which costs a little compression but
// nothing at these pixel rates. x265 is fitted the same way with its frame
// threads, lookahead and B-frames.
EncoderTuning encoder_tuning(VideoCodec codec, int width, int height, int fps) {
  const int budget = held_back_budget(fps);
  const int threads = threads_for(width, height, fps);
  EncoderTuning t;
  t.threads = threads;
  if (codec == VideoCodec::hevc) {
    // x265 holds back its lookahead + B-frames + frame threads + 2, and
    // wants the lookahead longer than the B-frame runs.
    t.threads = budget >= 24 ? 3 : budget >= 12 ? 2 : 1;
    const int room = std::max(0, budget - t.threads - 2);
    t.bframes = budget >= 24 ? 4 : std::min(3, room / 2);
    t.rc_lookahead = std::min(15, room - t.bframes);
    if (t.rc_lookahead <= t.bframes) t.bframes = std::max(0, t.rc_lookahead - 1);
    t.constant_rate = budget < 1;
    return t;
  }
  const bool above = above_1080p60(width, height, fps);
  if (above) t.lookahead_threads = 4;
  if (budget >= 24 && above) {
    // Above 1080p60 the lookahead needs threads of its own; a short one keeps
    // a still screen's bursts of repeats short (a blinking cursor costs that
    // much encoding).
    t.sync_lookahead = 1;
    t.bframes = 3;
    t.rc_lookahead = 4;
    return t;
  }
  if (budget >= 12) {
    // Few frame threads, few B-frames and the quicker sub-pixel search. Frame
    // threads each search against rows of the picture before that are not
    // finished yet, so fewer of them find better matches. Memory goes with
    // what the encoder keeps: each frame thread a reconstructed picture with
    // its interpolated planes (20 MB at 1080p), each picture waiting in it
    // (B-frames, lookahead) 6 MB. On screen content a second and third
    // B-frame buy no picture, only the work of placing them; at 24 to 47 fps,
    // where a picture moves twice as far between frames, even one costs
    // picture. SSIM against a lossless capture at the recording's bit rate
    // (two captures each), beside three B-frames with four threads at
    // 1080p60 and an 11-picture lookahead at 1080p30: 1080p60 +0.0002 and
    // +0.0004, 1080p30 +0.0016 and +0.0010. The lookahead is at most 8
    // pictures and runs on threads of its own (on the thread that hands the
    // pictures over it would cap the encoder's speed).
    // At 48 fps and more it stays short, as a still screen gets about as many
    // repeats of its last picture before each fragment ends as the encoder
    // holds back. (Sliced threads would hold back fewer pictures, but drop
    // frames at 60 fps when the machine is busy: the slices of each frame
    // wait for one another.)
    t.subpel_refine = 1;
    t.sync_lookahead = 1;
    t.bframes = 0;
    if (budget >= 24) {
      t.threads = 3;
      t.lookahead_threads = 2;
      t.bframes = 1;
      t.rc_lookahead = 6;
      return t;
    }
    if (above) {
      // 4K30: five threads share each picture. Five frame threads kept a
      // reconstructed picture each (39 MB at 4K), and a key frame held them
      // all up for 270 to 350 ms. Sliced threads: 455 MB at peak where frame
      // threads took 710, about the same CPU time (5 % more), no more drops
      // on two cores shared with three busy loops (9 and 3 in 12 s, against
      // 13 and 3; none without them, on a single core too), and SSIM 0.9873
      // against 0.9851 (0.9868 against 0.9843 on a second capture): the
      // frame threads' rate control spent 13 % less than the bit rate.
      t.sliced_threads = true;
      t.threads = 5;
      t.lookahead_threads = 0;
      t.sync_lookahead = 0;
      t.rc_lookahead = 8;
      return t;
    }
    t.threads = 3;
    t.rc_lookahead = std::min(8, budget - (t.threads - 1) - t.sync_lookahead - 1);
    return t;
  }
  t.sliced_threads = true;
  t.lookahead_threads = 0;
  t.sync_lookahead = 0;
  t.constant_rate = budget < 1;
  t.rc_lookahead = std::clamp(budget - (t.constant_rate ? 0 : 1), 0, 10);
  t.bframes = std::min(3, t.rc_lookahead);
  return t;
}

int held_back_frames(VideoCodec codec, const EncoderTuning& t) {
  if (codec == VideoCodec::hevc) return t.rc_lookahead + t.bframes + t.threads + 2;
  const int bframes = t.bframes >= 0 ? t.bframes : 3;        // veryfast's
  const int lookahead = t.rc_lookahead >= 0 ? t.rc_lookahead : 10;
  const int frame_threads = t.sliced_threads ? 1 : t.threads;
  const int sync = t.sync_lookahead >= 0 ? t.sync_lookahead : (frame_threads > 1 ? bframes + 1 : 0);
  return std::max(bframes, lookahead) + frame_threads - 1 + sync + (t.constant_rate ? 0 : 1);
}

int pictures_to_write_out(VideoCodec codec, const EncoderTuning& t) {
  const int bframes = t.bframes >= 0 ? t.bframes : 3;  // veryfast's
  return held_back_frames(codec, t) + 1 + std::min(bframes, 2);
}

void raise_closing_decode_times(std::vector<PacketTiming>& tail, std::int64_t end_dts) {
  std::int64_t ceiling = end_dts;  // the next packet's raised decode time
  for (auto at = tail.rbegin(); at != tail.rend(); ++at) {
    const std::int64_t room = std::min(at->pts, ceiling - 1);
    at->dts = std::max(at->dts, room);
    ceiling = at->dts;
  }
}

bool codec_takes_nv12(VideoCodec codec) { return codec == VideoCodec::h264; }

std::string x264_preset() {
  if (const char* p = std::getenv("QELVAR_X264_PRESET"); p && *p) return p;
  return "veryfast";
}

CodecContextPtr open_video_codec(const VideoEncoderSettings& s, std::string* error) {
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
  c->pix_fmt = s.nv12 && codec_takes_nv12(s.codec) ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, s.fps};
  c->framerate = AVRational{s.fps, 1};
  c->gop_size = 2 * s.fps;
  c->bit_rate = s.bitrate;
  c->rc_max_rate = 2 * s.bitrate;
  c->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(2 * s.bitrate, INT32_MAX));
  const EncoderTuning tuning = encoder_tuning(s.codec, s.width, s.height, s.fps);
  c->thread_count = tuning.threads;
  c->color_primaries = kMovieColorPrimaries;
  c->color_trc = kMovieColorTransfer;
  c->colorspace = kMovieColorSpace;
  c->color_range = kMovieColorRange;
  // Parameter sets go into the movie header (the track's sample description).
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  AVDictionary* options = nullptr;
  // A key frame asked for (the movie's last picture after a still spell)
  // starts afresh: no picture before it refers to one after it.
  av_dict_set(&options, "forced-idr", "1", 0);
  std::string params;
  auto add = [&params](const std::string& p) { params += (params.empty() ? "" : ":") + p; };
  if (s.codec == VideoCodec::hevc) {
    av_dict_set(&options, "preset", "veryfast", 0);
    add("log-level=error");
    add(fmt::format("pools={}", threads_for(s.width, s.height, s.fps)));
    add(fmt::format("frame-threads={}", tuning.threads));
    add(fmt::format("rc-lookahead={}", tuning.rc_lookahead));
    add(fmt::format("bframes={}", tuning.bframes));
    if (tuning.rc_lookahead == 0) add("cutree=0");
    av_dict_set(&options, "x265-params", params.c_str(), 0);
  } else {
    av_dict_set(&options, "preset", x264_preset().c_str(), 0);
    av_dict_set(&options, "profile", "high", 0);
    if (tuning.sliced_threads) add("sliced-threads=1");
    if (tuning.lookahead_threads > 0) add(fmt::format("lookahead-threads={}", tuning.lookahead_threads));
    if (tuning.rc_lookahead >= 0) add(fmt::format("rc-lookahead={}", tuning.rc_lookahead));
    if (tuning.sync_lookahead >= 0) add(fmt::format("sync-lookahead={}", tuning.sync_lookahead));
    if (tuning.bframes >= 0) add(fmt::format("bframes={}", tuning.bframes));
    if (tuning.subpel_refine >= 0) add(fmt::format("subme={}", tuning.subpel_refine));
    if (tuning.constant_rate) add("force-cfr=1");
    if (!params.empty()) av_dict_set(&options, "x264-params", params.c_str(), 0);
  }
  const int ret = avcodec_open2(c.get(), codec, &options);
  av_dict_free(&options);
  if (ret < 0) {
    *error = fmt::format("无法打开视频编码器 {}（{}）", name, av_error_text(ret));
    return nullptr;
  }
  return c;
}

std::unique_ptr<VideoEncoder> VideoEncoder::open(const VideoEncoderSettings& s, std::string* error) {
  CodecContextPtr c = open_video_codec(s, error);
  if (!c) return nullptr;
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

void VideoEncoder::write(MovieMuxer* muxer, int track, AVPacket* packet) {
  if (const auto at = std::find(unwritten_.begin(), unwritten_.end(), packet->pts); at != unwritten_.end())
    unwritten_.erase(at);
  if (fragment_start_dts_ == AV_NOPTS_VALUE) fragment_start_dts_ = packet->dts;
  if (write_failed_) return;
  const int written = muxer->write(track, packet, context_->time_base);
  if (written < 0) {
    write_failed_ = true;
    if (on_write_failure_) on_write_failure_(written);
  }
}

void VideoEncoder::end_fragment(MovieMuxer* muxer) {
  if (write_failed_) return;
  const int ended = muxer->end_fragment();
  if (ended == AVERROR(EAGAIN)) return;  // not before every track has begun
  if (ended < 0) {
    write_failed_ = true;
    if (on_write_failure_) on_write_failure_(ended);
    return;
  }
  fragment_start_dts_ = AV_NOPTS_VALUE;
  // Every picture before the oldest one not yet written is in the file.
  progress_.advance(unwritten_.empty() ? max_pts_ + 1 : *std::min_element(unwritten_.begin(), unwritten_.end()));
}

void VideoEncoder::take(MovieMuxer* muxer, int track, AVPacket* packet) {
  if (pending_) {
    if (pending_->dts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE)
      pending_->duration = std::max<std::int64_t>(0, packet->dts - pending_->dts);
    write(muxer, track, pending_.get());
    // A fragment begins at each key frame and after 2 s of pictures.
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    const bool full = fragment_start_dts_ != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE &&
                      packet->dts - fragment_start_dts_ >= 2 * fps_;
    if (key || full) end_fragment(muxer);
  }
  if (!pending_) pending_.reset(av_packet_alloc());
  if (!pending_) return;  // out of memory: the packet is lost, the movie goes on
  av_packet_unref(pending_.get());
  av_packet_move_ref(pending_.get(), packet);
}

int VideoEncoder::drain(MovieMuxer* muxer, int track, AVPacket* packet, bool last) {
  for (;;) {
    int ret = avcodec_receive_packet(context_.get(), packet);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) return ret;
    if (first_dts_ == AV_NOPTS_VALUE) first_dts_ = packet->dts;
    // What comes out once the last picture is in is kept until the encoder
    // is empty, so that its decode times can be set from the end.
    if (ending_) {
      PacketPtr kept(av_packet_alloc());
      if (kept) {
        av_packet_move_ref(kept.get(), packet);
        closing_.push_back(std::move(kept));
        continue;
      }
    }
    take(muxer, track, packet);
    av_packet_unref(packet);
  }
  if (last && !closing_.empty()) {
    bool timed = max_pts_ != AV_NOPTS_VALUE && first_dts_ != AV_NOPTS_VALUE;
    std::vector<PacketTiming> times;
    for (const PacketPtr& p : closing_) {
      timed = timed && p->pts != AV_NOPTS_VALUE && p->dts != AV_NOPTS_VALUE;
      times.push_back(PacketTiming{p->pts, p->dts});
    }
    if (timed) {
      // x264's decode times keep the shift they open with to the end. x265
      // opens further below zero (its reordering in the first pictures'
      // spacing) but then runs within its reordering of the presentation
      // times: a remux ends its track a frame after the last decode time,
      // so that reaches the movie's end itself.
      const bool shifted = context_->codec_id == AV_CODEC_ID_H264;
      raise_closing_decode_times(times, max_pts_ + 1 + (shifted ? std::min<std::int64_t>(first_dts_, 0) : 0));
      for (size_t i = 0; i < closing_.size(); ++i) closing_[i]->dts = times[i].dts;
    }
    for (PacketPtr& p : closing_) take(muxer, track, p.get());
    closing_.clear();
  }
  // The movie ends where its last picture ends. With B-frames the last
  // packet in decode order is not the last picture, and its decode time lags
  // by the reordering, which on a still screen spans seconds: its duration
  // reaches to the end, or the track would be cut short there. (Decode times
  // start below zero by the reordering delay, which the movie's edit list
  // takes off again.)
  if (last && pending_ && pending_->data) {
    if (max_pts_ != AV_NOPTS_VALUE && pending_->dts != AV_NOPTS_VALUE && first_dts_ != AV_NOPTS_VALUE)
      pending_->duration = std::max<std::int64_t>(
          pending_->duration, max_pts_ + 1 + std::min<std::int64_t>(first_dts_, 0) - pending_->dts);
    write(muxer, track, pending_.get());
    pending_.reset();
  }
  return 0;
}

int VideoEncoder::encode(MovieMuxer* muxer, int track, AVPacket* packet, FrameQueue::Item item) {
  const bool end = !item.frame;
  // A null frame flushes the encoder; the drain then writes the rest.
  int ret = avcodec_send_frame(context_.get(), item.frame.get());
  item.frame.reset();  // back to the pool: the encoder keeps its own copy
  if (ret >= 0) ret = drain(muxer, track, packet, end);
  if (ret >= 0 && item.end_fragment) end_fragment(muxer);
  return ret;
}

void VideoEncoder::run(FrameQueue* queue, MovieMuxer* muxer, int track) {
  PacketPtr packet(av_packet_alloc());
  bool failed = !packet;
  auto encode_one = [&](FrameQueue::Item it) {
    if (failed) return;
    const int ret = encode(muxer, track, packet.get(), std::move(it));
    if (ret < 0) {
      failed = true;
      if (on_encode_failure_) on_encode_failure_(ret);
    }
  };
  // A picture after a still spell waits here for what follows it. Should the
  // movie end there, it becomes a key frame: no B-frame refers across a key
  // frame, so nothing shown before it is decoded after it, and the movie's
  // decoding reaches its end.
  FrameQueue::Item held;
  std::int64_t previous_pts = AV_NOPTS_VALUE;
  for (;;) {
    FrameQueue::Item item = queue->pop();
    const bool end = !item.frame;
    if (item.frame) {
      if (max_pts_ == AV_NOPTS_VALUE || item.frame->pts > max_pts_) max_pts_ = item.frame->pts;
      if (!failed) unwritten_.push_back(item.frame->pts);
    }
    ending_ = end;
    if (held.frame) {
      if (end) held.frame->pict_type = AV_PICTURE_TYPE_I;
      encode_one(std::move(held));
      held = FrameQueue::Item{};
    }
    if (item.frame) {
      const bool after_spell = previous_pts != AV_NOPTS_VALUE && item.frame->pts > previous_pts + 1;
      previous_pts = item.frame->pts;
      if (after_spell && !item.end_fragment && !failed) {
        held = std::move(item);
        continue;
      }
    }
    // After a failure the queue is still emptied, so the capture never waits.
    encode_one(std::move(item));
    if (end) return;
  }
}

}  // namespace record
