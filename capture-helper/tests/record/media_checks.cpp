/*
 * Measures recorded movies from outside, by running ffprobe and ffmpeg as child processes and
 * turning their JSON, log text or raw pixels into numbers a test can compare. The other half gives
 * recordings something known to capture: a painter window, tones, and sinks kept awake by silent
 * streams. The readers report trouble through null, empty or missing results, while the painter
 * and the tone throw when they cannot start. Parsed JSON flows from the probe through the stream
 * filter to the number reader.
 */
#include "media_checks.h"

#include <time.h>

#include <cstdio>
#include <sstream>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

#include "recording_session.h"

namespace rectest {
namespace {

// Where the painter draws its time code: two rows of 16 blocks of 24 pixels,
// starting 24 pixels in from the corner.
constexpr int kBlock = 24;
// 16 blocks plus a margin block at each side, 432 pixels; the height is two rows plus a margin
// above and below, 96 pixels.
constexpr int kCodeWidth = 18 * kBlock;
constexpr int kCodeHeight = 4 * kBlock;

}  // namespace

// A failed ffprobe gives a null value and unparsable output a discarded one, since parsing is told
// not to throw. Neither is an object, so streams_of() turns both into an empty list.
nlohmann::json probe(const std::string& path) {
  const auto r = test_support::run({"ffprobe", "-v", "error", "-count_packets", "-show_streams", "-show_format",
                                    "-of", "json", path});
  if (r.exit_code != 0) return nullptr;
  return nlohmann::json::parse(r.out, nullptr, false);
}

std::vector<nlohmann::json> streams_of(const nlohmann::json& probed, const std::string& kind) {
  std::vector<nlohmann::json> out;
  if (!probed.is_object() || !probed.contains("streams")) return out;
  for (const auto& s : probed["streams"])
    if (s.value("codec_type", "") == kind) out.push_back(s);
  return out;
}

// The filter reports in ffmpeg's log, hence stderr is searched and the log level is left alone.
// With `seconds` at 0 or below the whole track is measured.
std::optional<double> mean_volume_db(const std::string& path, int index, double seconds) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-i", path, "-map", "0:a:" + std::to_string(index)};
  if (seconds > 0) argv.insert(argv.end(), {"-t", std::to_string(seconds)});
  argv.insert(argv.end(), {"-af", "volumedetect", "-f", "null", "-"});
  const auto r = test_support::run(argv);
  std::smatch m;
  static const std::regex mean("mean_volume: (-?[0-9.]+|-inf) dB");
  if (!std::regex_search(r.err, m, mean)) return std::nullopt;
  if (m[1] == "-inf") return -1000.0;
  return std::stod(m[1]);
}

// Takes the end of the first silence reported, so the track has to open with at least 0.1 s below
// -30 dB; otherwise a later pause is what gets found.
std::optional<double> first_sound_time(const std::string& path, int index) {
  // -copyts keeps the movie's own timestamps (edit lists, start offsets).
  const auto r = test_support::run({"ffmpeg", "-nostdin", "-hide_banner", "-copyts", "-i", path, "-map",
                                    "0:a:" + std::to_string(index), "-af", "silencedetect=n=-30dB:d=0.1", "-f",
                                    "null", "-"});
  std::smatch m;
  static const std::regex end("silence_end: (-?[0-9.]+)");
  if (!std::regex_search(r.err, m, end)) return std::nullopt;
  return std::stod(m[1]);
}

// ffprobe writes values such as durations as JSON strings. A missing key counts as 0, but a key
// holding a real JSON number makes value() throw.
double number(const nlohmann::json& j, const char* key) {
  return std::strtod(j.value(key, "0").c_str(), nullptr);
}

std::vector<double> frame_times(const std::string& path) {
  const auto r = test_support::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "frame=best_effort_timestamp_time", "-of", "csv=p=0", path});
  std::vector<double> times;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) times.push_back(std::strtod(line.c_str(), nullptr));
  return times;
}

std::vector<std::uint32_t> frame_time_codes(const std::string& path, int x, int y) {
  const std::string crop = "crop=" + std::to_string(kCodeWidth) + ":" + std::to_string(kCodeHeight) + ":" +
                           std::to_string(x) + ":" + std::to_string(y);
  // Passthrough keeps one output picture per decoded frame, neither duplicated nor dropped, so the
  // codes line up with the movie's frames. Gray output is one byte per pixel: 432 x 96 = 41472
  // bytes a picture.
  const auto r = test_support::run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-vf", crop,
                                    "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                                   {}, std::chrono::seconds(60));
  std::vector<std::uint32_t> codes;
  const size_t frame = static_cast<size_t>(kCodeWidth) * kCodeHeight;
  for (size_t at = 0; at + frame <= r.out.size(); at += frame) {
    const auto* pixels = reinterpret_cast<const unsigned char*>(r.out.data() + at);
    std::uint32_t value = 0;
    for (int i = 0; i < 32; ++i) {
      // Samples each block's centre, away from edges that compression blurs. Coordinates are
      // within the crop: bit 0 is read at (36, 36), bit 17 at (60, 60), the first one read ending
      // up most significant.
      const int x = kBlock + (i % 16) * kBlock + kBlock / 2;
      const int y = kBlock + (i / 16) * kBlock + kBlock / 2;
      value = (value << 1) | (pixels[y * kCodeWidth + x] > 128 ? 1u : 0u);
    }
    codes.push_back(value);
  }
  return codes;
}

// The cast keeps the low 32 bits, so the count of milliseconds wraps after about 49.7 days.
std::uint32_t time_code_now() { return static_cast<std::uint32_t>(monotonic_ns() / 1'000'000); }

Painter::Painter(const std::string& window_size, bool animated)
    : fixture_([&] {
        std::vector<std::string> argv = {painter_program()};
        if (!window_size.empty()) argv.insert(argv.end(), {"--window", window_size});
        if (animated) argv.push_back("--animated");
        return argv;
      }()) {
  // The window id comes before "ready", and only when a size was asked for, so the two reads must
  // stay in this order.
  if (!window_size.empty()) window_id_ = std::stoul(fixture_.read_line());
  if (fixture_.read_line() != "ready") throw std::runtime_error("the painter did not start");
  // Let the window manager map it and the first picture land.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The static players go on feeding zeros after the return, and later calls do nothing. Waiting
// ends once every listed sink is below 100 ms latency, or quietly after 60 tries.
void warm_up_sound() {
  static std::vector<std::unique_ptr<test_support::Fixture>> players;
  if (!players.empty()) return;
  for (const char* sink : {"speakers", "mic_bus"})
    players.push_back(std::make_unique<test_support::Fixture>(
        std::vector<std::string>{"pacat", "--raw", "--latency-msec=10", "-d", sink, "/dev/zero"}));
  static const std::regex latency("Latency: ([0-9]+) usec");
  for (int i = 0; i < 60; ++i) {
    const auto r = test_support::run({"pactl", "list", "sinks"});
    int warm = 0, sinks = 0;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), latency); it != std::sregex_iterator(); ++it) {
      ++sinks;
      if (std::stol((*it)[1]) < 100'000) ++warm;
    }
    // Without the check for at least one sink, output with no latency line would pass as 0 == 0.
    if (sinks > 0 && warm == sinks) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Tone::Tone(const std::string& sink, int frequency, int seconds) {
  const std::string file = scratch_folder() + "/tone-" + std::to_string(frequency) + ".wav";
  const auto made = test_support::run({"sox", "-n", "-r", "48000", "-c", "2", file, "synth",
                                       std::to_string(seconds), "sine", std::to_string(frequency), "vol", "0.5"});
  if (made.exit_code != 0) throw std::runtime_error("sox failed: " + made.err);
  player_ = std::make_unique<test_support::Fixture>(
      std::vector<std::string>{"paplay", "--latency-msec=20", "-d", sink, file});
  // paplay needs a moment before sound flows.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

}  // namespace rectest
