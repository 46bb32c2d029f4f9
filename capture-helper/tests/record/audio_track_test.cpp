// The audio track's placement on the movie timeline, written through the
// real AAC encoder and movie muxer and read back with ffprobe/ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "media_checks.h"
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
Written write_blocks(const std::vector<double>& starts_ms, double end_ms, bool* got = nullptr) {
  const std::string path = rectest::scratch_folder() + "/audio.mov";
  std::string error;
  auto encoder = AudioEncoder::open(2, 192'000, &error);
  EXPECT_TRUE(encoder) << error;
  MovieMuxer muxer(path);
  EXPECT_TRUE(muxer.open(&error)) << error;
  const int track = muxer.add_stream(encoder->context());
  EXPECT_TRUE(muxer.start(&error)) << error;
  int failures = 0;
  encoder->bind(&muxer, track, [&](int) { ++failures; });
  const auto block = tone(480, 2);
  for (double start : starts_ms)
    encoder->append(block.data(), 480, static_cast<std::int64_t>(start * kMs), static_cast<std::int64_t>(end_ms * kMs));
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

}  // namespace
}  // namespace record
