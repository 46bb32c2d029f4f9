/*
 * Passes sound from the capture side to the encoders through a ring of samples and a queue of
 * entries that describe them. Pushing adds samples and entry under one lock; `run` takes both out
 * the same way and calls the encoder with the lock released. Both keep the same order, so an entry
 * needs no ring position, only its size. Ending is one more entry: `end_with` queues it, waits for
 * `done_` and joins the thread.
 */
#include "record/audio_encode_thread.h"

#include <pthread.h>

#include <algorithm>

#include "record/audio_encoder.h"

namespace record {

// At least one slot, since ring positions are taken modulo the size.
AudioEncodeThread::AudioEncodeThread(std::vector<AudioEncoder*> encoders, std::size_t capacity)
    : encoders_(std::move(encoders)), ring_(std::max<std::size_t>(capacity, 1)) {}

// Destroying a std::thread that is still joinable terminates the process, so it is joined or
// detached here. The join is short because `run` sets `done_` just before it returns.
AudioEncodeThread::~AudioEncodeThread() {
  if (!thread_.joinable()) return;
  bool done;
  {
    std::lock_guard<std::mutex> hold(lock_);
    done = done_;
  }
  if (done)
    thread_.join();
  else
    thread_.detach();
}

void AudioEncodeThread::start() {
  thread_ = std::thread([this] { run(); });
  pthread_setname_np(thread_.native_handle(), "qelvar.audio-enc");
}

// The caller has checked that `count` fits. The copy splits where the ring ends: with 8 slots,
// `head_` 6 and `used_` 1, three samples go to slot 7, then to slots 0 and 1.
void AudioEncodeThread::copy_in(const float* samples, std::size_t count) {
  std::size_t at = (head_ + used_) % ring_.size();
  while (count > 0) {
    const std::size_t take = std::min(count, ring_.size() - at);
    std::copy(samples, samples + take, ring_.begin() + static_cast<std::ptrdiff_t>(at));
    samples += take;
    count -= take;
    used_ += take;
    at = (at + take) % ring_.size();
  }
}

void AudioEncodeThread::copy_out(float* samples, std::size_t count) {
  while (count > 0) {
    const std::size_t take = std::min(count, ring_.size() - head_);
    std::copy(ring_.begin() + static_cast<std::ptrdiff_t>(head_), ring_.begin() + static_cast<std::ptrdiff_t>(head_ + take),
              samples);
    samples += take;
    count -= take;
    used_ -= take;
    head_ = (head_ + take) % ring_.size();
  }
}

bool AudioEncodeThread::push_block(int track, const float* samples, int frames, int channels, int output_frames,
                                   std::int64_t movie_time, std::int64_t end_time) {
  if (frames <= 0 || channels <= 0) return true;
  const std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A block goes in whole or not at all: with 9600 slots and 9000 used, 480 stereo frames (960
    // samples) are refused.
    if (done_ || used_ + count > ring_.size()) {
      ++dropped_;
      return false;
    }
    copy_in(samples, count);
    entries_.push_back(Entry{Kind::block, track, frames, channels, output_frames, movie_time, end_time});
  }
  changed_.notify_one();
  return true;
}

void AudioEncodeThread::keep_up(int track, std::int64_t movie_time) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.push_back(Entry{Kind::keep_up, track, 0, 0, 0, movie_time, -1});
  }
  changed_.notify_one();
}

bool AudioEncodeThread::finish(std::int64_t end_time, std::chrono::milliseconds limit) {
  return end_with(Kind::finish, end_time, limit);
}

bool AudioEncodeThread::discard(std::chrono::milliseconds limit) { return end_with(Kind::discard, -1, limit); }

bool AudioEncodeThread::end_with(Kind kind, std::int64_t end_time, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(lock_);
  // Entries and samples are cleared together, or later entries would read the wrong part of the
  // ring. An end already queued must stay, because `run` leaves its loop only on such an entry.
  if (kind == Kind::discard && !ending_) {
    entries_.clear();
    used_ = 0;
    head_ = 0;
  }
  // Never started, or already joined by an earlier call; `done_` tells the two apart.
  if (!thread_.joinable()) return done_;
  // Asked again after a time-out: the first request is still queued.
  if (!ending_) entries_.push_back(Entry{kind, -1, 0, 0, 0, end_time, end_time});
  ending_ = true;
  changed_.notify_one();
  if (!finished_.wait_for(hold, limit, [this] { return done_; })) return false;
  hold.unlock();
  thread_.join();
  return true;
}

std::int64_t AudioEncodeThread::dropped() const {
  std::lock_guard<std::mutex> hold(lock_);
  return dropped_;
}

void AudioEncodeThread::run() {
  std::vector<float> block;
  for (;;) {
    Entry entry{};
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [this] { return !entries_.empty(); });
      entry = entries_.front();
      entries_.pop_front();
      if (entry.kind == Kind::block) {
        // Copied out before the track index is checked, so `head_` stays in step with the entries
        // even for a block that no encoder takes.
        block.resize(static_cast<std::size_t>(entry.frames) * static_cast<std::size_t>(entry.channels));
        copy_out(block.data(), block.size());
      }
    }
    // Encoding and muxing run without the lock.
    switch (entry.kind) {
      case Kind::block:
        if (entry.track >= 0 && entry.track < static_cast<int>(encoders_.size()))
          encoders_[static_cast<std::size_t>(entry.track)]->append(block.data(), entry.frames, entry.movie_time,
                                                                    entry.end_time, entry.output_frames);
        break;
      case Kind::keep_up:
        if (entry.track >= 0 && entry.track < static_cast<int>(encoders_.size()))
          encoders_[static_cast<std::size_t>(entry.track)]->keep_up(entry.movie_time);
        break;
      case Kind::finish:
      case Kind::discard:
        if (entry.kind == Kind::finish)
          for (AudioEncoder* encoder : encoders_) encoder->finish(entry.end_time);
        {
          std::lock_guard<std::mutex> hold(lock_);
          done_ = true;
        }
        finished_.notify_all();
        return;
    }
  }
}

}  // namespace record
