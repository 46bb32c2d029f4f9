// Benchmarks of the recording library.
//
// 1. Finishing: a 60 s 1080p60 raw movie with two sound tracks (made here
//    with ffmpeg, fragmented like the capture helper's) is finished into a
//    library item; beside it, the same remux and thumbnail commands run alone.
// 2. Saves: 1,000 times, a process saving the library over and over is
//    killed (SIGKILL) at a random moment; library.json must read as the old or
//    the new list every time. Beside it, 1,000 saves uninterrupted and the
//    same bytes written plainly.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "ffmpeg/find_tool.h"
#include "ffmpeg/run_ffmpeg.h"
#include "library/finalize_args.h"
#include "library/finalize_raw_recording.h"
#include "library/library_file.h"
#include "state/app.h"
#include "state/app_state.h"
#include "state/settings.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool run(const std::vector<std::string>& argv) {
  std::string error;
  const auto out = base::run_process(argv, &error);
  if (!out || !out->status.success()) {
    std::fprintf(stderr, "%s failed: %s%s\n", argv[0].c_str(), error.c_str(), out ? out->err.c_str() : "");
    return false;
  }
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool bench_finishing(const fs::path& dir) {
  const fs::path source = dir / "source.mov";
  std::printf("making a 60 s 1080p60 raw movie with two sound tracks…\n");
  std::fflush(stdout);
  if (!run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "testsrc2=size=1920x1080:rate=60", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-f",
            "lavfi", "-i", "sine=frequency=660:sample_rate=48000", "-t", "60", "-map", "0:v", "-map", "1:a", "-map",
            "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-threads", "8", "-g", "120", "-c:a", "aac", "-ac:a:0",
            "2", "-ac:a:1", "1", "-movflags", "frag_keyframe+empty_moov+default_base_moof", "-frag_duration",
            "2000000", "-f", "mov", source.string()}))
    return false;

  auto state = std::make_shared<state::AppState>(dir / "settings.json", dir / "data", state::default_settings(),
                                                 std::vector<library::RecordingItem>{});
  state->user_settings.write()->save_dir = (dir / "out").string();
  auto app = std::make_shared<state::App>(state);
  fs::create_directories(dir / "data" / "raw");
  fs::create_directories(dir / "alone");

  const std::string ffmpeg = ffmpeg::find_tool("ffmpeg");
  std::vector<double> ours, alone;
  for (int round = 0; round < 5; ++round) {
    // The commands alone, on a copy of the movie.
    const fs::path raw_alone = dir / "alone" / "raw.mov";
    fs::copy_file(source, raw_alone, fs::copy_options::overwrite_existing);
    const fs::path mp4_alone = dir / "alone" / "out.mp4";
    std::vector<std::string> remux{ffmpeg};
    for (const auto& a : ffmpeg::ffmpeg_prefix()) remux.push_back(a);
    for (const auto& a : library::remux_arguments(raw_alone.string(), {1, 2}, "h264", mp4_alone.string()))
      remux.push_back(a);
    std::vector<std::string> thumb{ffmpeg};
    for (const auto& a : library::thumbnail_arguments("1.000", mp4_alone.string(), (dir / "alone" / "t.jpg").string()))
      thumb.push_back(a);
    ::sync();  // the copy's write-back must not land inside either timing
    auto start = Clock::now();
    if (!run(remux) || !run(thumb)) return false;
    alone.push_back(seconds_since(start));

    // The whole finishing, from the stop to the item in the library.
    const fs::path raw = dir / "data" / "raw" / "raw.mov";
    fs::copy_file(source, raw, fs::copy_options::overwrite_existing);
    ::sync();
    start = Clock::now();
    const auto item = library::finalize_raw_recording(app, raw.string(), 1920, 1080, 60.0, 60, "h264", std::nullopt);
    ours.push_back(seconds_since(start));
    if (!item) {
      std::fprintf(stderr, "finishing failed: %s\n", item.error().c_str());
      return false;
    }
    fs::remove(item.value().output);
  }
  // The machine may be busy with other work: the fastest of five rounds
  // shows the cost itself, the median what a user may see.
  const double a = median(alone), o = median(ours);
  const double a_min = *std::min_element(alone.begin(), alone.end());
  const double o_min = *std::min_element(ours.begin(), ours.end());
  std::printf("finishing 60 s 1080p60, two sound tracks (median of 5): %.2f s; the same ffmpeg commands alone: %.2f s; "
              "ratio %.3f\n",
              o, a, o / a);
  std::printf("fastest of 5: %.2f s against %.2f s; ratio %.3f (target ≤ 1.1)\n", o_min, a_min, o_min / a_min);
  return true;
}

bool bench_saves(const fs::path& dir) {
  const fs::path path = dir / "library.json";
  std::vector<library::RecordingItem> small(1), large(100);
  for (std::size_t i = 0; i < large.size(); ++i) {
    large[i].id = "item-" + std::to_string(i);
    large[i].name = "录屏 " + std::to_string(i);
    large[i].path = large[i].output = "/home/u/Videos/录屏 " + std::to_string(i) + ".mp4";
    large[i].duration = 12.5;
  }
  small[0] = large[0];

  // Uninterrupted: 1,000 saves, and the same bytes written plainly.
  auto start = Clock::now();
  library::RecordingLibrary lib{path, {}};
  for (int n = 0; n < 1000; ++n) {
    lib.items = (n % 2) ? large : small;
    library::save_library(lib);
  }
  const double saves = seconds_since(start);
  const std::string text = library::library_file_text(large);
  start = Clock::now();
  for (int n = 0; n < 1000; ++n) std::ofstream(dir / "plain.json", std::ios::binary | std::ios::trunc) << text;
  const double plain = seconds_since(start);
  std::printf("1,000 library saves (flushed, renamed): %.3f s; 1,000 plain writes of the same bytes: %.3f s\n", saves,
              plain);

  // Killed: each round a child saves again and again and dies at a random
  // moment within its first few saves.
  std::mt19937 random(std::random_device{}());
  const auto per_save_us = static_cast<unsigned>(saves * 1e6 / 1000);
  int rounds = 0, old_seen = 0, new_seen = 0;
  for (; rounds < 1000; ++rounds) {
    library::save_library(library::RecordingLibrary{path, small});
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      library::RecordingLibrary child{path, {}};
      for (unsigned n = 0;; ++n) {
        child.items = (n % 2) ? small : large;
        library::save_library(child);
      }
    }
    ::usleep(random() % std::max(1u, per_save_us * 4));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(path, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), {});
    const auto items = library::parse_library_text(now);
    if (!items || (*items != small && *items != large)) {
      std::printf("round %d: library.json is torn\n", rounds);
      return false;
    }
    (*items == small ? old_seen : new_seen)++;
  }
  std::printf("%d saving processes killed at random: library.json whole every time (%d small, %d large list)\n",
              rounds, old_seen, new_seen);
  return true;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "ombrel-bench-library-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;
  const bool ok = bench_saves(dir) && bench_finishing(dir);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok ? 0 : 1;
}
