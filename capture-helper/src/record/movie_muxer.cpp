/*
 * Carries encoded packets into a fragmented QuickTime file through libavformat. Set-up runs open,
 * add_stream for each track, then start. From then on write, end_fragment, finish and abandon take
 * the same lock, since they share one format context. The first failed write is kept in failure_
 * and handed back afterwards, while closed_ turns calls away once the file is closed.
 */
#include "record/movie_muxer.h"

#include <fmt/format.h>

namespace record {

MovieMuxer::MovieMuxer(std::string path) : path_(std::move(path)) {}

MovieMuxer::~MovieMuxer() {
  if (context_) {
    // The I/O context is still open here only if neither finish nor abandon ran after start;
    // avio_closep nulls the pointer, so the file is not closed twice.
    if (context_->pb) avio_closep(&context_->pb);
    avformat_free_context(context_);
  }
}

bool MovieMuxer::open(std::string* error) {
  const int ret = avformat_alloc_output_context2(&context_, nullptr, "mov", path_.c_str());
  if (ret < 0 || !context_) {
    *error = fmt::format("无法创建影片格式（{}）", av_error_text(ret));
    return false;
  }
  return true;
}

int MovieMuxer::add_stream(const AVCodecContext* encoder) {
  AVStream* st = avformat_new_stream(context_, nullptr);
  if (!st) return -1;
  if (avcodec_parameters_from_context(st->codecpar, encoder) < 0) return -1;
  st->time_base = encoder->time_base;
  if (encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
    st->avg_frame_rate = encoder->framerate;
    st->r_frame_rate = encoder->framerate;
  }
  // INT64_MIN means no packet yet: any real dts is greater, and write counts the track as started
  // when it first leaves this value.
  tracks_.push_back(Track{st, INT64_MIN});
  return static_cast<int>(tracks_.size()) - 1;
}

bool MovieMuxer::start(std::string* error) {
  int ret = avio_open(&context_->pb, path_.c_str(), AVIO_FLAG_WRITE);
  if (ret < 0) {
    *error = fmt::format("无法创建文件 {}（{}）", path_, av_error_text(ret));
    return false;
  }
  // Without this up to 256 KiB of a written fragment wait in the I/O buffer.
  context_->flush_packets = 1;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "frag_custom+frag_keyframe+empty_moov+default_base_moof+delay_moov", 0);
  av_dict_set(&options, "frag_duration", "2000000", 0);
  ret = avformat_write_header(context_, &options);
  // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
  // before the result is looked at.
  av_dict_free(&options);
  if (ret < 0) {
    *error = fmt::format("无法写入影片头（{}）", av_error_text(ret));
    return false;
  }
  header_written_ = true;
  return true;
}

int MovieMuxer::write(int index, const AVPacket* packet, AVRational time_base) {
  if (index < 0 || index >= static_cast<int>(tracks_.size())) return AVERROR(EINVAL);
  PacketPtr copy(av_packet_clone(packet));  // a new reference, not a copy of the data
  if (!copy) return AVERROR(ENOMEM);
  Track& track = tracks_[static_cast<size_t>(index)];
  copy->stream_index = index;
  // Writing the header may change the time base suggested in add_stream, so the stream's current
  // one is read here. From 1/60 to 1/15360, for example, a dts of 3 becomes 768.
  av_packet_rescale_ts(copy.get(), time_base, track.stream->time_base);
  if (copy->dts == AV_NOPTS_VALUE) copy->dts = copy->pts;

  std::lock_guard<std::mutex> hold(lock_);
  if (closed_) return AVERROR(EPIPE);
  if (failure_) return failure_;
  // Equal steps are dropped too, and reported as success: after 768, a dts of 768 or 512 is
  // skipped and 1024 is written. A packet with neither timestamp still holds AV_NOPTS_VALUE, which
  // equals INT64_MIN, so it is dropped even as the first.
  if (copy->dts <= track.last_dts) return 0;  // never hand the muxer a step back
  if (track.last_dts == INT64_MIN) ++tracks_started_;
  track.last_dts = copy->dts;
  int ret = av_write_frame(context_, copy.get());
  // A failed flush may show only in the I/O context's error field, so a good return value alone
  // does not prove that the bytes went out.
  if (ret >= 0 && context_->pb && context_->pb->error < 0) ret = context_->pb->error;
  if (ret < 0) failure_ = ret;
  return ret < 0 ? ret : 0;
}

int MovieMuxer::end_fragment() {
  std::lock_guard<std::mutex> hold(lock_);
  if (closed_) return AVERROR(EPIPE);
  if (failure_) return failure_;
  // EAGAIN is not stored in failure_, so a later call can still succeed.
  if (!header_written_ || tracks_started_ < static_cast<int>(tracks_.size())) return AVERROR(EAGAIN);
  // The first end writes the delayed header alone; a second writes the
  // fragment then (and nothing when the first already did).
  int ret = av_write_frame(context_, nullptr);
  if (ret >= 0) ret = av_write_frame(context_, nullptr);
  if (ret >= 0 && context_->pb && context_->pb->error < 0) ret = context_->pb->error;
  if (ret < 0) failure_ = ret;
  return ret < 0 ? ret : 0;
}

bool MovieMuxer::finish(std::string* error) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!header_written_ || closed_) {
    *error = "影片文件未打开";
    return false;
  }
  closed_ = true;
  int ret = failure_;
  // After an earlier failure no trailer is written, but the file is still closed below and the
  // first error is the one reported.
  if (ret == 0) ret = av_write_trailer(context_);
  if (ret >= 0 && context_->pb && context_->pb->error < 0) ret = context_->pb->error;
  // Closing flushes what is still buffered, so its result counts as well, unless an earlier error
  // is already held.
  const int closed = avio_closep(&context_->pb);
  if (ret >= 0 && closed < 0) ret = closed;
  if (ret < 0) {
    *error = av_error_text(ret);
    return false;
  }
  return true;
}

void MovieMuxer::abandon() {
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
  if (context_ && context_->pb) avio_closep(&context_->pb);
}

}  // namespace record
