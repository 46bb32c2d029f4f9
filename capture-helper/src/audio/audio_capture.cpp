#include "audio/audio_capture.h"

#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace audio {
namespace {

constexpr std::int64_t kBlockMicros = 10'000;
// Beyond this the server's latency figure wins over the running sample count.
constexpr std::int64_t kReanchorNanos = 20'000'000;

std::int64_t monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

std::unique_ptr<AudioCapture> AudioCapture::open(const std::string& device, int channels,
                                                 const std::string& stream_name, std::string* error) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = kAudioRate;
  spec.channels = static_cast<std::uint8_t>(channels);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kBlockMicros, &spec));
  int err = 0;
  pa_simple* stream = pa_simple_new(nullptr, "qelvar-capture", PA_STREAM_RECORD, device.c_str(), stream_name.c_str(),
                                    &spec, nullptr, &attr, &err);
  if (!stream) {
    *error = pa_strerror(err);
    return nullptr;
  }
  return std::unique_ptr<AudioCapture>(new AudioCapture(stream, channels, stream_name));
}

AudioCapture::AudioCapture(pa_simple* stream, int channels, std::string name)
    : stream_(stream), channels_(channels), name_(std::move(name)) {}

AudioCapture::~AudioCapture() {
  stop();
  if (!abandoned_) pa_simple_free(stream_);
}

void AudioCapture::start(BlockCallback on_block) {
  on_block_ = std::move(on_block);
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
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> hold(done_lock_);
  if (done_signal_.wait_for(hold, std::chrono::seconds(1), [this] { return done_; })) {
    hold.unlock();
    thread_.join();
  } else {
    abandoned_ = true;
    thread_.detach();
  }
}

void AudioCapture::run() {
  const int frames = static_cast<int>(kAudioRate * kBlockMicros / 1'000'000);
  std::vector<float> block(static_cast<size_t>(frames) * static_cast<size_t>(channels_));
  const std::int64_t block_nanos = kBlockMicros * 1000;
  bool anchored = false;
  std::int64_t anchor = 0;      // host time of sample `counted` = 0
  std::int64_t counted = 0;     // samples per channel delivered since the anchor
  while (!stopping_.load()) {
    int err = 0;
    if (pa_simple_read(stream_, block.data(), block.size() * sizeof(float), &err) < 0) {
      failure_ = pa_strerror(err);
      // The recording goes on without this sound; the main program logs this.
      std::fprintf(stderr, "%s录音中断：%s\n", name_.c_str(), failure_.c_str());
      return;
    }
    if (stopping_.load()) return;  // a block that comes after `stop` is not delivered
    const std::int64_t now = monotonic_now();
    err = 0;
    const pa_usec_t latency = pa_simple_get_latency(stream_, &err);
    // The server's view of when this block's first sample was taken.
    const std::int64_t measured =
        now - (err == 0 ? static_cast<std::int64_t>(latency) * 1000 : 0) - block_nanos;
    std::int64_t first = anchor + counted * 1'000'000'000 / kAudioRate;
    if (!anchored || std::llabs(measured - first) > kReanchorNanos) {
      anchored = true;
      anchor = measured;
      counted = 0;
      first = measured;
    }
    counted += frames;
    if (on_block_) on_block_(AudioBlock{block.data(), frames, channels_, first});
    delivered_until_.store(first + block_nanos);
  }
}

}  // namespace audio
