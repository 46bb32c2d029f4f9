#pragma once
// Capture of one PulseAudio source (the microphone, or the default sink's
// monitor for the system sound) as 48 kHz 32-bit float blocks of about 10 ms,
// each stamped with the monotonic-clock time of its first sample, so that
// audio and video share one clock.
//
// Small fragments matter: with the server's default fragment size an idle
// monitor delivers its first block only after about 2 s, and levels lag.
//
// Timestamps come from a BlockClock (audio/block_clock.h): continuous, steered
// by the server's latency figure; a sound card's drift against the monotonic
// clock is absorbed by resampling each block to its `output_frames`.
//
// Threads: `open` runs on the set-up thread and connects on a thread of its
// own, waiting at most `limit` (libpulse's own time-out is far longer: a
// stalled server would hold the recording's set-up up); a connection that
// comes too late is closed by that thread. `start` launches the capture thread, which reads
// blocks and calls the block callback on that thread; `stop` (any other
// thread) ends it within one block and joins it. The PulseAudio connection
// belongs to the capture thread while it runs.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct pa_simple;

namespace audio {

// The PulseAudio name of the default sink's monitor.
inline constexpr const char* kDefaultMonitor = "@DEFAULT_MONITOR@";

struct AudioBlock {
  const float* samples;   // interleaved, `frames` × channels
  int frames;
  int channels;
  std::int64_t host_time;  // CLOCK_MONOTONIC nanoseconds of the first sample
  int output_frames;       // how long the block is to be on the track, in samples per channel
};

class AudioCapture {
 public:
  using BlockCallback = std::function<void(const AudioBlock&)>;

  // Connects to `device` (a source name) for `channels` channels; empty with
  // `error` when the server or the source cannot be reached within `limit`,
  // or as soon as `give_up` (polled, may be empty) says so.
  static std::unique_ptr<AudioCapture> open(const std::string& device, int channels, const std::string& stream_name,
                                            std::string* error,
                                            std::chrono::milliseconds limit = kOpenLimit,
                                            const std::function<bool()>& give_up = {});
  static constexpr std::chrono::milliseconds kOpenLimit{2000};
  ~AudioCapture();  // stops the thread, then disconnects
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  void start(BlockCallback on_block);
  // Ends the capture thread. A server that stops answering cannot hold this
  // up for more than a second: the thread is then left behind (with its
  // connection) until the process ends, and may still call the block
  // callback, so what the callback feeds must be guarded.
  void stop();
  // True once the capture thread has ended (stopped, or the server went
  // away): it feeds nothing any more. Any thread.
  bool ended() const {
    std::lock_guard<std::mutex> hold(done_lock_);
    return done_;
  }

  int channels() const { return channels_; }
  // The end time of the newest block delivered so far (0 before the first);
  // readable from any thread.
  std::int64_t delivered_until() const { return delivered_until_.load(); }
  // Why the capture ended early (the server went away), "" otherwise; read
  // it after `stop`.
  const std::string& failure() const { return failure_; }

 private:
  AudioCapture(pa_simple* stream, int channels, std::string name);
  void run();

  pa_simple* stream_;
  int channels_;
  std::string name_;
  BlockCallback on_block_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex done_lock_;
  std::condition_variable done_signal_;
  bool done_ = false;
  bool abandoned_ = false;
  std::atomic<std::int64_t> delivered_until_{0};
  std::string failure_;
};

inline constexpr int kAudioRate = 48000;

}  // namespace audio
