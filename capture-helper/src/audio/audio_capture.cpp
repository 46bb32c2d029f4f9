/*
 * Records sound from PulseAudio in fixed blocks and hands each one, with its place in time, to a
 * callback. A connection is made on a detached thread, and the caller waits for it only up to a
 * limit. The capture loop then reads a block, asks the server for its latency, lets the block
 * clock turn that into a stamp and a track length, and calls back. Two handshakes under a lock,
 * one for connecting and one for stopping, decide who owns the stream when the server stalls.
 */
#include "audio/audio_capture.h"

#include "audio/block_clock.h"

#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace audio {
namespace {

// Sets both the fragment size asked of the server and the length of each read, so the two stay
// equal.
constexpr std::int64_t kBlockMicros = 10'000;

std::int64_t monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

std::unique_ptr<AudioCapture> AudioCapture::open(const std::string& device, int channels,
                                                 const std::string& stream_name, std::string* error,
                                                 std::chrono::milliseconds limit,
                                                 const std::function<bool()>& give_up) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = kAudioRate;
  spec.channels = static_cast<std::uint8_t>(channels);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  // For stereo this is 480 frames × 2 channels × 4 bytes = 3840 bytes.
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kBlockMicros, &spec));

  // The connection attempt, shared with its thread, which may outlive the wait.
  struct Attempt {
    std::mutex lock;
    std::condition_variable done_signal;
    bool done = false;
    bool abandoned = false;
    pa_simple* stream = nullptr;
    int err = 0;
  };
  auto attempt = std::make_shared<Attempt>();
  // Everything is captured by value, because this thread may still be connecting after `open` has
  // returned.
  std::thread([attempt, device, stream_name, spec, attr] {
    int err = 0;
    pa_simple* stream = pa_simple_new(nullptr, "qelvar-capture", PA_STREAM_RECORD, device.c_str(),
                                      stream_name.c_str(), &spec, nullptr, &attr, &err);
    std::lock_guard<std::mutex> hold(attempt->lock);
    // Both sides decide under the lock, so a stream is either handed over or freed here, never
    // both.
    if (attempt->abandoned) {
      if (stream) pa_simple_free(stream);
      return;
    }
    attempt->stream = stream;
    attempt->err = err;
    attempt->done = true;
    attempt->done_signal.notify_all();
  }).detach();

  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock<std::mutex> hold(attempt->lock);
  // Waits in slices of at most 20 ms so that `give_up` is polled even when nothing signals. It is
  // called with the lock held.
  while (!attempt->done) {
    if (give_up && give_up()) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    attempt->done_signal.wait_for(hold, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(20)));
  }
  if (!attempt->done) {
    attempt->abandoned = true;
    *error = "声音服务器没有响应";
    return nullptr;
  }
  if (!attempt->stream) {
    *error = pa_strerror(attempt->err);
    return nullptr;
  }
  return std::unique_ptr<AudioCapture>(new AudioCapture(attempt->stream, channels, stream_name));
}

AudioCapture::AudioCapture(pa_simple* stream, int channels, std::string name)
    : stream_(stream), channels_(channels), name_(std::move(name)) {}

AudioCapture::~AudioCapture() {
  stop();
  if (!abandoned_) pa_simple_free(stream_);
}

void AudioCapture::start(BlockCallback on_block) {
  on_block_ = std::move(on_block);
  // `done_` is set after `run` returns by whichever path, so a failed read also counts as ended.
  thread_ = std::thread([this] {
    run();
    std::lock_guard<std::mutex> hold(done_lock_);
    done_ = true;
    done_signal_.notify_all();
  });
  pthread_setname_np(thread_.native_handle(), "qelvar.audio");
}

void AudioCapture::stop() {
  stopping_.store(true);
  // Covers a capture never started and a repeated call, as the thread is no longer joinable after
  // a join or a detach.
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> hold(done_lock_);
  if (done_signal_.wait_for(hold, std::chrono::seconds(1), [this] { return done_; })) {
    hold.unlock();
    thread_.join();
  } else {
    // Tells the destructor to leave the stream open, since the detached thread may still be inside
    // a read on it.
    abandoned_ = true;
    thread_.detach();
  }
}

void AudioCapture::run() {
  const int frames = static_cast<int>(kAudioRate * kBlockMicros / 1'000'000);
  std::vector<float> block(static_cast<size_t>(frames) * static_cast<size_t>(channels_));
  const std::int64_t block_nanos = kBlockMicros * 1000;
  BlockClock clock(kAudioRate);
  while (!stopping_.load()) {
    int err = 0;
    // Blocks until the whole buffer is filled, so the stop flag is seen only between reads.
    if (pa_simple_read(stream_, block.data(), block.size() * sizeof(float), &err) < 0) {
      failure_ = pa_strerror(err);
      // The recording goes on without this sound; the main program logs this.
      std::fprintf(stderr, "%s录音中断：%s\n", name_.c_str(), failure_.c_str());
      return;
    }
    if (stopping_.load()) return;  // a block that comes after `stop` is not delivered
    // Cleared because `err` alone tells whether the latency query succeeded; on failure the block
    // clock gets no measurement and carries on from its own stamps.
    err = 0;
    const pa_usec_t latency = pa_simple_get_latency(stream_, &err);
    // The clock is read after the query, which may wait for the server: the
    // figure is then as fresh as the time it is set against.
    const std::int64_t now = monotonic_now();
    // The server's view of when this block's first sample was taken.
    std::optional<std::int64_t> measured;
    // Latency dates the next unread sample, so the block just read is subtracted too: with 3000
    // µs, the first sample lies 3 + 10 = 13 ms before `now`.
    if (err == 0) measured = now - static_cast<std::int64_t>(latency) * 1000 - block_nanos;
    const BlockPlacement placed = clock.place(frames, measured);
    if (on_block_) on_block_(AudioBlock{block.data(), frames, channels_, placed.host_time, placed.output_frames});
    // Uses the corrected length, not `frames`: 481 output frames end 10,020,833 ns after the
    // stamp. Stored after the callback, so the block has been handed over by then.
    delivered_until_.store(placed.host_time +
                           static_cast<std::int64_t>(placed.output_frames) * 1'000'000'000 / kAudioRate);
  }
}

}  // namespace audio
