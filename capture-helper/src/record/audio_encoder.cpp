/*
 * Turns interleaved blocks into AAC packets on a continuous timeline counted in samples per
 * channel. `append` resamples a block into `planes_`, `place` trims it against the movie's limits
 * and `next_`, and `push` copies samples or silence into `frame_`, which is encoded each time it
 * is full. Once the track has begun, `next_` advances only in `push`, so sound and silence share
 * one position. `finish` comes last: it drains the encoder, and later blocks are ignored.
 */
#include "record/audio_encoder.h"

#include <algorithm>

#include <fmt/format.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "audio/audio_capture.h"
#include "record/movie_muxer.h"

namespace record {
namespace {

constexpr std::int64_t kRate = audio::kAudioRate;
// Blocks this close to where the track stands are taken as following on.
constexpr std::int64_t kSlackSamples = kRate / 50;  // 20 ms

// At 48 kHz, 10 ms is 10,000,000 × 48,000 = 4.8e11, which gives 480. The division truncates
// towards zero, hence a half with the sign of the value. The product fits 64 bits up to about 53
// hours.
std::int64_t to_samples(std::int64_t nanos) {
  // Rounded to the nearest sample, also for negative times.
  const std::int64_t scaled = nanos * kRate;
  return (scaled >= 0 ? scaled + 500'000'000 : scaled - 500'000'000) / 1'000'000'000;
}

}  // namespace

std::unique_ptr<AudioEncoder> AudioEncoder::open(int channels, std::int64_t bitrate, std::string* error) {
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) {
    *error = "找不到 AAC 编码器";
    return nullptr;
  }
  CodecContextPtr c(avcodec_alloc_context3(codec));
  if (!c) {
    *error = "内存不足";
    return nullptr;
  }
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = static_cast<int>(kRate);
  av_channel_layout_default(&c->ch_layout, channels);
  c->bit_rate = bitrate;
  c->time_base = AVRational{1, static_cast<int>(kRate)};
  // The AAC configuration goes into the context's extradata, which MP4-style containers store once
  // in their header.
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int ret = avcodec_open2(c.get(), codec, nullptr);
  if (ret < 0) {
    *error = fmt::format("无法打开音频编码器（{}）", av_error_text(ret));
    return nullptr;
  }
  FramePtr frame(av_frame_alloc());
  if (!frame) {
    *error = "内存不足";
    return nullptr;
  }
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->sample_rate = c->sample_rate;
  // The encoder sets its frame size in `avcodec_open2`, so the frame can be sized only after that
  // call.
  frame->nb_samples = c->frame_size;
  if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0) {
    *error = "内存不足";
    return nullptr;
  }
  // Interleaved float in, the encoder's planar float out, at one rate; the
  // resampling filter stays on from the start so that its delay is the same
  // for every block.
  SwrContext* raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &c->ch_layout, AV_SAMPLE_FMT_FLTP, c->sample_rate, &c->ch_layout, AV_SAMPLE_FMT_FLT,
                          c->sample_rate, 0, nullptr) < 0) {
    *error = "无法创建音频重采样器";
    return nullptr;
  }
  SwrPtr resampler(raw);
  av_opt_set_int(resampler.get(), "flags", SWR_FLAG_RESAMPLE, 0);
  if (swr_init(resampler.get()) < 0) {
    *error = "无法创建音频重采样器";
    return nullptr;
  }
  return std::unique_ptr<AudioEncoder>(new AudioEncoder(std::move(c), std::move(frame), std::move(resampler)));
}

AudioEncoder::AudioEncoder(CodecContextPtr context, FramePtr frame, SwrPtr resampler)
    : context_(std::move(context)),
      frame_(std::move(frame)),
      resampler_(std::move(resampler)),
      packet_(av_packet_alloc()),
      channels_(context_->ch_layout.nb_channels),
      frame_size_(context_->frame_size) {}

void AudioEncoder::bind(MovieMuxer* muxer, int track, std::function<void(int)> on_write_failure) {
  muxer_ = muxer;
  track_ = track;
  on_write_failure_ = std::move(on_write_failure);
}

void AudioEncoder::append(const float* samples, int frames, std::int64_t movie_time, std::int64_t end_time,
                          int output_frames) {
  if (finished_ || frames <= 0) return;
  if (output_frames <= 0) output_frames = frames;
  // Room for the block, its correction and what the filter held back.
  const int room = std::max(frames, output_frames) + 256;
  if (plane_stride_ < room) {
    plane_stride_ = room;
    planes_.assign(static_cast<std::size_t>(room) * static_cast<std::size_t>(channels_), 0.0f);
  }
  std::uint8_t* out[AV_NUM_DATA_POINTERS] = {};
  for (int ch = 0; ch < channels_; ++ch)
    out[ch] = reinterpret_cast<std::uint8_t*>(planes_.data() + static_cast<std::ptrdiff_t>(ch) * plane_stride_);
  const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(samples)};
  // The difference is spread over the block's output: 480 frames in and 481 wanted gives +1 over
  // 481 samples. Equal lengths pass 0 and 0, which ends a correction left from an earlier block.
  swr_set_compensation(resampler_.get(), output_frames - frames, output_frames == frames ? 0 : output_frames);
  const int got = swr_convert(resampler_.get(), out, plane_stride_, in, frames);
  // The filter holds samples back, so `got` can differ from `output_frames`; placement goes by
  // what came out.
  if (got <= 0) return;
  place(got, movie_time, end_time);
}

void AudioEncoder::place(std::int64_t count, std::int64_t movie_time, std::int64_t end_time) {
  std::int64_t position = to_samples(movie_time);
  std::int64_t offset = 0;
  // Nothing before the movie's start…
  if (position < 0) {
    // A block of 480 samples at −100 loses its first 100; the other 380 start at 0.
    const std::int64_t cut = std::min(count, -position);
    offset += cut;
    count -= cut;
    position += cut;
  }
  // …and nothing after its end.
  if (end_time >= 0) count = std::min(count, to_samples(end_time) - position);
  if (count <= 0) return;

  if (next_ < 0) next_ = 0;  // the track starts with the movie
  // With `next_` at 4800, a block at 7200 gets 2400 samples of silence first; one of 480 samples
  // at 3600 is wholly overlapped and dropped. Within the slack a block goes in at `next_`,
  // whatever its own time.
  const std::int64_t gap = position - next_;
  if (gap > kSlackSamples) {
    push(false, 0, gap);
  } else if (gap < -kSlackSamples) {
    const std::int64_t overlap = std::min(count, -gap);
    offset += overlap;
    count -= overlap;
    if (count <= 0) return;
  }
  got_samples_ = true;
  push(true, offset, count);
}

void AudioEncoder::keep_up(std::int64_t movie_time) {
  if (finished_) return;
  if (next_ < 0) next_ = 0;  // the track starts with the movie
  const std::int64_t until = to_samples(movie_time);
  if (until > next_) push(false, 0, until - next_);
}

// Splits at frame borders: with frames of 1024 and 900 filled, 480 samples go in as 124, then 356
// into the next frame. After an early return `next_` has not covered the rest, so that time is
// still open to the next block or silence.
void AudioEncoder::push(bool samples, std::int64_t offset, std::int64_t frames) {
  while (frames > 0) {
    // The encoder may still hold the frame's buffer from the last send.
    if (filled_ == 0 && av_frame_make_writable(frame_.get()) < 0) return;  // out of memory: the block is lost
    const int take = static_cast<int>(std::min<std::int64_t>(frames, frame_size_ - filled_));
    for (int ch = 0; ch < channels_; ++ch) {
      float* plane = reinterpret_cast<float*>(frame_->extended_data[ch]) + filled_;
      if (!samples) {
        std::fill(plane, plane + take, 0.0f);
      } else {
        const float* in = planes_.data() + static_cast<std::ptrdiff_t>(ch) * plane_stride_ + offset;
        std::copy(in, in + take, plane);
      }
    }
    offset += take;
    filled_ += take;
    frames -= take;
    next_ += take;
    if (filled_ == frame_size_) encode_frame(false);
  }
}

void AudioEncoder::encode_frame(bool partial) {
  if (filled_ == 0) return;
  frame_->nb_samples = partial ? filled_ : frame_size_;
  frame_->pts = frame_pts_;
  // Timestamps count samples, matching the time base, and advance even if the encoder refuses the
  // frame, so later frames keep their place.
  frame_pts_ += filled_;
  filled_ = 0;
  if (avcodec_send_frame(context_.get(), frame_.get()) >= 0) drain();
  // Back to full size, since `av_frame_make_writable` sizes a new buffer by `nb_samples`.
  frame_->nb_samples = frame_size_;
}

// Packets are taken out even without a muxer or after a failed write, because an encoder whose
// output is left waiting stops accepting frames. The loop ends on a negative code, such as EAGAIN
// when more input is needed.
void AudioEncoder::drain() {
  while (avcodec_receive_packet(context_.get(), packet_.get()) >= 0) {
    if (muxer_ && !write_failed_) {
      const int ret = muxer_->write(track_, packet_.get(), context_->time_base);
      if (ret < 0) {
        write_failed_ = true;
        if (on_write_failure_) on_write_failure_(ret);
      }
    }
    av_packet_unref(packet_.get());
  }
}

void AudioEncoder::finish(std::int64_t end_time) {
  if (finished_) return;
  finished_ = true;
  // A track that never began gets no silence; its encoder is only drained.
  if (next_ >= 0) {
    const std::int64_t end = to_samples(end_time);
    if (end > next_) push(false, 0, end - next_);
    encode_frame(true);
  }
  // A null frame marks the end of input, so the encoder releases the packets it still holds.
  if (avcodec_send_frame(context_.get(), nullptr) >= 0) drain();
}

}  // namespace record
