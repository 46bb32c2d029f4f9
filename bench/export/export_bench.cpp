// Export figures, each beside the reference doing the same work in the same
// run, on a 60 s 1080p60 H.264 source made here with lavfi:
//   - an MP4 re-encode to 1280 px and a trimmed stream copy, through our
//     runner (run_export: progress parsing, error collector, cancel polling)
//     and as the same ffmpeg command line run directly: wall-time ratio of
//     the best runs;
//   - a 1280 px 15 fps GIF of 30 s: our two passes against the single
//     split/palettegen/paletteuse graph (peak memory, wall time, equal bytes),
//     and our two passes again on 60 s (the memory must stay flat);
//   - how long a cancel takes from the flag to the runner's return.
// Peak memory is the largest resident set of the process tree (wait4 of a
// forked worker that runs the export and reaps its ffmpeg children).
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg/export_args.h"
#include "ffmpeg/find_tool.h"
#include "ffmpeg/run_export.h"
#include "ffmpeg/run_ffmpeg.h"
#include "ffmpeg/run_ffprobe.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double seconds = 0;
  double peak_mb = 0;
  bool ok = false;
};

// Runs `work` in a forked process and measures it with everything it reaped.
Run measured(const std::function<bool()>& work) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.peak_mb = usage.ru_maxrss / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// The command line run directly: exec, standard output to /dev/null.
bool run_direct(std::vector<std::string> args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> direct_command(const std::vector<std::string>& pass) {
  std::vector<std::string> argv = {ffmpeg::find_tool("ffmpeg")};
  const auto& prefix = ffmpeg::ffmpeg_prefix();
  argv.insert(argv.end(), prefix.begin(), prefix.end());
  argv.insert(argv.end(), pass.begin(), pass.end());
  return argv;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Our runner against the same command line, alternating, `runs` each.
void compare_video(const char* title, const library::ExportRequest& req, const ffmpeg::MediaInfo& info,
                   const std::filesystem::path& work, int runs) {
  const std::string out = (work / "out.mp4").string();
  const auto plan = ffmpeg::export_args(req, info, out, "");
  if (!plan) {
    std::printf("%s: %s\n", title, plan.error().c_str());
    return;
  }
  std::vector<double> ours, direct;
  bool ok = true;
  for (int i = 0; i < runs; ++i) {
    const Run d = measured([&] { return run_direct(direct_command(plan.value().passes[0])); });
    const Run o = measured([&] {
      std::atomic<bool> never{false};
      return bool(ffmpeg::run_export(req, info, out, never, [](double, std::optional<double>) {}));
    });
    ok = ok && d.ok && o.ok;
    direct.push_back(d.seconds);
    ours.push_back(o.seconds);
  }
  // The quickest of each: the machine's other load only ever adds time.
  const double o = *std::min_element(ours.begin(), ours.end());
  const double d = *std::min_element(direct.begin(), direct.end());
  std::printf("%-34s ours %7.2f s   ffmpeg directly %7.2f s   ratio %.3f   (best of %d each, alternating)%s\n", title,
              o, d, o / d, runs, ok ? "" : "   (a run FAILED)");
}

}  // namespace

int main() {
  char pattern[] = "/tmp/export-bench.XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path work = pattern;
  const std::string source = (work / "source.mp4").string();

  std::printf("making a 60 s 1080p60 H.264 + AAC source…\n");
  std::fflush(stdout);
  if (!run_direct({ffmpeg::find_tool("ffmpeg"), "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=1920x1080:rate=60:duration=60", "-f", "lavfi", "-i", "sine=f=440:d=60", "-c:v",
                   "libx264", "-preset", "veryfast", "-g", "120", "-pix_fmt", "yuv420p", "-c:a", "aac", source})) {
    std::printf("could not make the source\n");
    return 1;
  }
  const auto probed = ffmpeg::run_ffprobe(source, false);
  if (!probed) {
    std::printf("probe failed: %s\n", probed.error().c_str());
    return 1;
  }
  const ffmpeg::MediaInfo& info = probed.value();

  library::ExportRequest base;
  base.source = source;
  base.quality = "high";

  library::ExportRequest reencode = base;
  reencode.format = "mp4";
  reencode.output = (work / "out.mp4").string();
  reencode.width = 1280;
  compare_video("MP4 1280 px re-encode, 60 s", reencode, info, work, 3);

  library::ExportRequest copy = base;
  copy.format = "mp4";
  copy.output = (work / "out.mp4").string();
  copy.start = 5;
  copy.end = 50;
  compare_video("MP4 stream copy, 45 s trim", copy, info, work, 5);

  // GIF: the single graph (run directly) against our two passes.
  library::ExportRequest gif = base;
  gif.format = "gif";
  gif.end = 30;
  const std::string one_out = (work / "one.gif").string(), two_out = (work / "two.gif").string();
  const ffmpeg::GifSettings g = ffmpeg::gif_settings(gif, info);
  char graph[512];
  std::snprintf(graph, sizeof graph,
                "[0:v]fps=%u,scale=%u:-2:flags=lanczos,split[a][b];[a]palettegen=max_colors=%u:stats_mode=diff[p];"
                "[b][p]paletteuse=dither=%s:diff_mode=rectangle",
                g.fps, g.width, g.colors, g.dither.c_str());
  const Run one = measured([&] {
    return run_direct(direct_command({"-t", "30.000", "-i", "file:" + source, "-filter_complex", graph, "-an",
                                      "-loop", "0", "-f", "gif", "file:" + one_out}));
  });
  auto two_passes = [&](double end, const std::string& out) {
    library::ExportRequest r = gif;
    r.end = end;
    return measured([&, r] {
      std::atomic<bool> never{false};
      return bool(ffmpeg::run_export(r, info, out, never, nullptr));
    });
  };
  const Run two = two_passes(30, two_out);
  const Run two_long = two_passes(60, (work / "two60.gif").string());
  std::printf("GIF 1280 px 15 fps, 30 s: one graph  %7.2f s  peak %7.1f MB%s\n", one.seconds, one.peak_mb,
              one.ok ? "" : "  (FAILED)");
  std::printf("GIF 1280 px 15 fps, 30 s: two passes %7.2f s  peak %7.1f MB%s   memory ratio %.2f, time ratio %.3f\n",
              two.seconds, two.peak_mb, two.ok ? "" : "  (FAILED)", two.peak_mb / one.peak_mb,
              two.seconds / one.seconds);
  std::printf("GIF 1280 px 15 fps, 60 s: two passes %7.2f s  peak %7.1f MB%s   (30 s → 60 s: memory × %.2f)\n",
              two_long.seconds, two_long.peak_mb, two_long.ok ? "" : "  (FAILED)", two_long.peak_mb / two.peak_mb);
  std::printf("GIF bytes of both ways equal: %s\n", slurp(one_out) == slurp(two_out) ? "yes" : "NO");

  // Cancel latency: the flag is set at the first progress report.
  std::vector<double> latencies;
  for (int i = 0; i < 5; ++i) {
    std::atomic<bool> cancel{false};
    Clock::time_point flagged{};
    (void)ffmpeg::run_export(reencode, info, (work / "cancel.mp4").string(), cancel,
                       [&](double f, std::optional<double>) {
                         if (f > 0 && !cancel) {
                           flagged = Clock::now();
                           cancel = true;
                         }
                       });
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - flagged).count());
  }
  std::printf("cancel, flag to return: median %.1f ms, max %.1f ms (5 runs)\n", median(latencies),
              *std::max_element(latencies.begin(), latencies.end()));

  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  return 0;
}
