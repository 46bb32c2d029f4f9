// The audio track's placement on the movie timeline, written through the
// real AAC encoder and movie muxer and read back with ffprobe/ffmpeg.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "media_checks.h"
#include "record/audio_encode_thread.h"
#include "record/audio_encoder.h"
#include "record/movie_muxer.h"
#include "recording_session.h"

namespace record {
namespace {

constexpr std::int64_t kMs = 1'000'000;

std::vector<float> tone(int frames, int channels) {
  std::vector<float> s(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s[static_cast<size_t>(i) * channels + c] = 0.5f * std::sin(i * 0.0576f);
  return s;
}

struct Written {
  double duration = 0;
  std::int64_t packets = 0;
};

// Writes blocks of 10 ms at the given movie times (ms) into a one-track
// movie ending at `end_ms`, and probes the result.
Written write_blocks(const std::vector<double>& starts_ms, double end_ms, bool* got = nullptr,
                     int output_frames = -1, std::string* written = nullptr) {
  const std::string path = rectest::scratch_folder() + "/audio.mov";
  if (written) *written = path;
  std::string error;
  auto encoder = AudioEncoder::open(2, 192'000, &error);
  EXPECT_TRUE(encoder) << error;
  MovieMuxer muxer(path);
  EXPECT_TRUE(muxer.open(&error)) << error;
  const int track = muxer.add_stream(encoder->context());
  EXPECT_TRUE(muxer.start(&error)) << error;
  int failures = 0;
  encoder->bind(&muxer, track, [&](int) { ++failures; });
  // One continuous tone, cut into blocks.
  const auto whole = tone(480 * static_cast<int>(starts_ms.size()), 2);
  for (std::size_t i = 0; i < starts_ms.size(); ++i)
    encoder->append(whole.data() + i * 480 * 2, 480, static_cast<std::int64_t>(starts_ms[i] * kMs),
                    static_cast<std::int64_t>(end_ms * kMs), output_frames);
  encoder->finish(static_cast<std::int64_t>(end_ms * kMs));
  if (got) *got = encoder->got_samples();
  EXPECT_TRUE(muxer.finish(&error)) << error;
  EXPECT_EQ(failures, 0);
  const auto probed = rectest::probe(path);
  const auto audio = rectest::streams_of(probed, "audio");
  Written w;
  if (audio.size() == 1) {
    w.duration = std::strtod(probed["format"].value("duration", "0").c_str(), nullptr);
    w.packets = std::strtoll(audio[0].value("nb_read_packets", "0").c_str(), nullptr, 10);
  }
  return w;
}

TEST(AudioTrack, BlocksFillTheTrackFromZeroToTheEnd) {
  const struct {
    const char* what;
    std::vector<double> starts;
    double end;
  } cases[] = {
      {"steady blocks", {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, 100},
      {"a first block late: silence before it", {300, 310, 320}, 1000},
      {"a gap: silence in it", {0, 10, 500, 510}, 1000},
      {"jitter within 20 ms follows on", {0, 12, 19, 31, 38, 52, 60, 68, 81, 90}, 100},
      {"an overlap loses the overlap", {0, 10, 20, 5, 30}, 500},
      {"blocks past the end are cut", {0, 10, 20, 990, 1000, 1010, 1500}, 1000},
      {"a block partly before the start", {-5, 5, 15}, 200},
  };
  for (const auto& k : cases) {
    const Written w = write_blocks(k.starts, k.end);
    // AAC frames of 1024 samples cover the track: ⌈end / 1024⌉ of them, and
    // the track runs to the end time (within one frame).
    const double end_s = k.end / 1000;
    EXPECT_NEAR(w.duration, end_s, 1024.0 / 48000 + 0.001) << k.what;
    EXPECT_NEAR(static_cast<double>(w.packets), std::ceil(end_s * 48000 / 1024) + 1, 1.0) << k.what;
  }
}

TEST(AudioTrack, ATrackWithoutSamplesStaysEmpty) {
  bool got = true;
  const Written w = write_blocks({}, 1000, &got);
  EXPECT_FALSE(got);
  EXPECT_EQ(w.packets, 0);
  got = false;
  write_blocks({2000}, 1000, &got);  // everything after the end
  EXPECT_FALSE(got);
}

// The longest run of silent samples in the track, decoded by ffmpeg, between
// `from` and `to` seconds.
int longest_silence(const std::string& path, double from, double to) {
  const auto r = test_support::run({"ffmpeg", "-v", "error", "-i", path, "-ac", "1", "-f", "f32le", "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<float> samples(r.out.size() / sizeof(float));
  std::memcpy(samples.data(), r.out.data(), samples.size() * sizeof(float));
  int longest = 0, run = 0;
  const auto first = static_cast<std::size_t>(from * 48000), last = static_cast<std::size_t>(to * 48000);
  for (std::size_t i = first; i < std::min(last, samples.size()); ++i) {
    run = std::fabs(samples[i]) < 1e-3f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST(AudioTrack, ASlowCardsBlocksAreStretchedWithoutAGap) {
  // A card 0.4 % slow: each 10 ms block of 480 samples stands for 482
  // samples of the movie's time, and its clock says so. Resampled to that
  // length the tone goes on unbroken; taken as they are, the blocks fall
  // behind until silence is put in (a click).
  std::vector<double> starts;
  for (int i = 0; i < 600; ++i) starts.push_back(i * 482 / 48.0);
  std::string path;
  const double end_ms = 600 * 482 / 48.0;
  write_blocks(starts, end_ms, nullptr, 482, &path);
  EXPECT_LT(longest_silence(path, 0.1, end_ms / 1000 - 0.1), 48);  // under 1 ms
}

// A disk that stops taking data (here a pipe nobody reads) stalls the
// audio encoder thread in its write: the capture side still only copies into
// the ring (which fills and drops), and finishing gives up within its bound.
// Once the disk takes data again everything queued is finished.
TEST(AudioTrack, AStalledDiskHoldsUpNeitherTheCaptureNorTheFinish) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::string path = rectest::scratch_folder() + "/stalled.mov";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  fcntl(reader, F_SETPIPE_SZ, 4096);
  std::string error;
  auto encoder = AudioEncoder::open(2, 192'000, &error);
  ASSERT_TRUE(encoder) << error;
  MovieMuxer muxer(path);
  ASSERT_TRUE(muxer.open(&error)) << error;
  const int track = muxer.add_stream(encoder->context());
  ASSERT_TRUE(muxer.start(&error)) << error;
  encoder->bind(&muxer, track, [](int) {});

  AudioEncodeThread feed({encoder.get()}, 48'000 * 2);  // 0.5 s of stereo
  feed.start();
  const auto block = tone(480, 2);
  // Blocks go in as fast as the encoder takes them, until it takes none for
  // 5 s: the pipe is full and the encoder thread stuck in its write. A
  // minute of blocks is far more than the pipe holds.
  bool stalled = false;
  int accepted = 0;
  for (int i = 0; i < 6000 && !stalled; ++i) {
    int tries = 0;
    while (!feed.push_block(0, block.data(), 480, 2, 480, static_cast<std::int64_t>(i) * 10 * kMs, -1)) {
      if (++tries == 5000) {
        stalled = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!stalled) ++accepted;
  }
  ASSERT_TRUE(stalled);
  EXPECT_GT(feed.dropped(), 0);
  const std::int64_t end = static_cast<std::int64_t>(accepted) * 10 * kMs;
  EXPECT_FALSE(feed.finish(end, std::chrono::milliseconds(500)));

  // The disk comes back.
  std::thread drain([reader] {
    char buffer[65536];
    for (;;) {
      pollfd p{reader, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return;
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
  });
  EXPECT_TRUE(feed.finish(end, std::chrono::seconds(20)));
  EXPECT_TRUE(muxer.finish(&error)) << error;
  drain.join();
  ::close(reader);
}

}  // namespace
}  // namespace record
