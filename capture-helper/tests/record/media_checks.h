#pragma once
// What the tests learn about a movie from the real FFmpeg tools, and the
// fixtures that put pictures and sound on the test desktop.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/process_runner.h"

namespace rectest {

// ffprobe's streams and format of `path` (packets counted); null when
// ffprobe cannot read it.
nlohmann::json probe(const std::string& path);

// The streams of one kind ("video", "audio") in file order.
std::vector<nlohmann::json> streams_of(const nlohmann::json& probed, const std::string& kind);

// A number ffprobe writes as text (a stream's "duration", "start_time"); 0
// when it is missing.
double number(const nlohmann::json& j, const char* key);

// The mean volume in dB of audio stream `index` (among the audio streams),
// from ffmpeg's volumedetect, over the whole track or its first `seconds`;
// nothing when it cannot be measured.
std::optional<double> mean_volume_db(const std::string& path, int index, double seconds = 0);

// When audio stream `index` first turns loud after silence (-30 dB), as a
// presentation time of the movie in seconds; nothing when it never does.
std::optional<double> first_sound_time(const std::string& path, int index);

// The presentation time in seconds of every video frame, in order.
std::vector<double> frame_times(const std::string& path);

// The painter's time code of every frame of the movie's video, in order:
// the low 32 bits of CLOCK_MONOTONIC in milliseconds when the frame was
// grabbed. The code sits at the top-left corner of the painter's window,
// at (`x`, `y`) of the picture.
std::vector<std::uint32_t> frame_time_codes(const std::string& path, int x = 0, int y = 0);

// The low 32 bits of CLOCK_MONOTONIC in milliseconds, as the painter writes them.
std::uint32_t time_code_now();

// The painter on the test screen, until the object goes. With `window_size`
// ("640x360") a managed window (its id in `window_id`), else the whole
// screen.
class Painter {
 public:
  explicit Painter(const std::string& window_size = "", bool animated = false);
  void close() { fixture_.stop(); }
  unsigned long window_id() const { return window_id_; }

 private:
  test_support::Fixture fixture_;
  unsigned long window_id_ = 0;
};

// Makes the test sinks answer like a sound card in use. An idle null sink
// renders two seconds ahead and delivers nothing to a new monitor stream
// until that time has passed; a low-latency silent player on each sink (kept
// for the rest of the process) brings that down to milliseconds. Waits until
// both sinks report a latency under 100 ms.
void warm_up_sound();

// A sine tone played into a PulseAudio sink (`speakers` is the system sound,
// `mic_bus` feeds the test microphone) until the object goes.
class Tone {
 public:
  Tone(const std::string& sink, int frequency, int seconds = 60);

 private:
  std::unique_ptr<test_support::Fixture> player_;
};

}  // namespace rectest
