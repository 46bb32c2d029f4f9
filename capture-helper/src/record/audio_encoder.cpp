#include "record/audio_encoder.h"

#include <algorithm>

#include <fmt/format.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "audio/audio_capture.h"
#include "record/movie_muxer.h"

namespace record {
namespace {

constexpr std::int64_t kRate = audio::kAudioRate;
// Blocks this close to where the track stands are taken as following on.
constexpr std::int64_t kSlackSamples = kRate / 50;  // 20 ms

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
  frame->nb_samples = c->frame_size;
  if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0) {
    *error = "内存不足";
    return nullptr;
  }
  return std::unique_ptr<AudioEncoder>(new AudioEncoder(std::move(c), std::move(frame)));
}

AudioEncoder::AudioEncoder(CodecContextPtr context, FramePtr frame)
    : context_(std::move(context)),
      frame_(std::move(frame)),
      packet_(av_packet_alloc()),
      channels_(context_->ch_layout.nb_channels),
      frame_size_(context_->frame_size) {}

void AudioEncoder::bind(MovieMuxer* muxer, int track, std::function<void(int)> on_write_failure) {
  muxer_ = muxer;
  track_ = track;
  on_write_failure_ = std::move(on_write_failure);
}

void AudioEncoder::append(const float* samples, int frames, std::int64_t movie_time, std::int64_t end_time) {
  if (finished_ || frames <= 0) return;
  std::int64_t position = to_samples(movie_time);
  std::int64_t count = frames;
  // Nothing before the movie's start…
  if (position < 0) {
    const std::int64_t cut = std::min(count, -position);
    samples += cut * channels_;
    count -= cut;
    position += cut;
  }
  // …and nothing after its end.
  if (end_time >= 0) count = std::min(count, to_samples(end_time) - position);
  if (count <= 0) return;

  if (next_ < 0) next_ = 0;  // the track starts with the movie
  const std::int64_t gap = position - next_;
  if (gap > kSlackSamples) {
    push(nullptr, gap);
  } else if (gap < -kSlackSamples) {
    const std::int64_t overlap = std::min(count, -gap);
    samples += overlap * channels_;
    count -= overlap;
    if (count <= 0) return;
  }
  got_samples_ = true;
  push(samples, count);
}

void AudioEncoder::keep_up(std::int64_t movie_time) {
  if (finished_) return;
  if (next_ < 0) next_ = 0;  // the track starts with the movie
  const std::int64_t until = to_samples(movie_time);
  if (until > next_) push(nullptr, until - next_);
}

void AudioEncoder::push(const float* samples, std::int64_t frames) {
  while (frames > 0) {
    // The encoder may still hold the frame's buffer from the last send.
    if (filled_ == 0 && av_frame_make_writable(frame_.get()) < 0) return;  // out of memory: the block is lost
    const int take = static_cast<int>(std::min<std::int64_t>(frames, frame_size_ - filled_));
    for (int ch = 0; ch < channels_; ++ch) {
      float* plane = reinterpret_cast<float*>(frame_->extended_data[ch]) + filled_;
      if (!samples) {
        std::fill(plane, plane + take, 0.0f);
      } else {
        const float* in = samples + ch;
        for (int i = 0; i < take; ++i) plane[i] = in[static_cast<std::ptrdiff_t>(i) * channels_];
      }
    }
    if (samples) samples += static_cast<std::ptrdiff_t>(take) * channels_;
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
  frame_pts_ += filled_;
  filled_ = 0;
  if (avcodec_send_frame(context_.get(), frame_.get()) >= 0) drain();
  frame_->nb_samples = frame_size_;
}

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
  if (next_ >= 0) {
    const std::int64_t end = to_samples(end_time);
    if (end > next_) push(nullptr, end - next_);
    encode_frame(true);
  }
  if (avcodec_send_frame(context_.get(), nullptr) >= 0) drain();
}

}  // namespace record
