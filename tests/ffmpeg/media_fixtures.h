#pragma once
// Small movies made with ffmpeg's lavfi sources at test time, once per test
// program, in a folder removed when the program ends; and stand-in tools for
// what the real ones cannot be made to do.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "../base/temp_folder.h"
#include "base/child_process.h"

namespace test_support {

// Runs the real ffmpeg quietly; true on success.
inline bool run_real_ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = base::run_process(argv);
  if (!out || !out->status.success()) {
    ADD_FAILURE() << "fixture ffmpeg failed: " << (out ? out->err : "not started");
    return false;
  }
  return true;
}

class MediaFixtures {
 public:
  static MediaFixtures& get() {
    static MediaFixtures fixtures;
    return fixtures;
  }

  // 320×240 H.264 at 30 fps with one AAC track, 2 s, index at the end.
  std::string h264() {
    return make("h264.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=2", "-f", "lavfi", "-i",
                             "sine=f=440:d=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                             "-c:a", "aac"});
  }
  // 320×240 HEVC at 25 fps, no audio, 2 s.
  std::string hevc() {
    return make("hevc.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "libx265",
                             "-preset", "ultrafast", "-x265-params", "log-level=error", "-tag:v", "hvc1"});
  }
  // An odd size (333×187, 4:4:4) at 24 fps, no audio.
  std::string odd_size() {
    return make("odd.mp4", {"-f", "lavfi", "-i", "testsrc=size=333x187:rate=24:duration=1", "-c:v", "libx264",
                            "-preset", "ultrafast", "-pix_fmt", "yuv444p"});
  }
  // H.264 with two audio tracks (mono 440 Hz, stereo 880 Hz).
  std::string two_audio() {
    return make("two_audio.mp4",
                {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=2", "-f", "lavfi", "-i",
                 "sine=f=440:d=2", "-f", "lavfi", "-i", "sine=f=880:d=2", "-map", "0", "-map", "1", "-map", "2",
                 "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac:a:1", "2"});
  }
  // A raw recording as the capture helper writes it: fragmented MOV, no
  // frame counts in its header.
  std::string fragmented_mov() {
    return make("raw.mov", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=2", "-f", "lavfi", "-i",
                            "sine=f=440:d=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                            "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov+default_base_moof"});
  }
  // A 1280×720 30 fps H.264 of `seconds`, for runs long enough to cancel.
  std::string long_movie(int seconds) {
    const std::string name = "long" + std::to_string(seconds) + ".mp4";
    return make(name, {"-f", "lavfi", "-i",
                       "testsrc2=size=1280x720:rate=30:duration=" + std::to_string(seconds), "-f", "lavfi", "-i",
                       "sine=f=440:d=" + std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast",
                       "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart"});
  }
  // The first half of h264(), whose index sat at the end: unreadable.
  std::string truncated() {
    const auto path = *folder_ / "truncated.mp4";
    if (!std::filesystem::exists(path)) {
      const std::string whole = read_file(h264());
      write_file(path, whole.substr(0, whole.size() / 2));
    }
    return path.string();
  }

  const std::filesystem::path& folder() const { return folder_->path(); }

 private:
  MediaFixtures() = default;
  // A forked copy of the test program that exits must leave the folder to
  // the program that made it.
  ~MediaFixtures() {
    if (::getpid() != owner_) (void)folder_.release();
  }

  std::string make(const std::string& name, std::vector<std::string> args) {
    const auto path = *folder_ / name;
    if (!std::filesystem::exists(path)) {
      args.push_back(path.string());
      run_real_ffmpeg(args);
    }
    return path.string();
  }

  const pid_t owner_ = ::getpid();
  std::unique_ptr<TempFolder> folder_ = std::make_unique<TempFolder>();
};

// An executable shell script at `path` (a stand-in tool).
inline std::string write_script(const std::filesystem::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path.string();
}

// The pids of this process's children that are ffmpeg.
inline std::vector<pid_t> ffmpeg_children() {
  std::vector<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(ffmpeg)") == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    if (ppid == ::getpid()) pids.push_back(std::stoi(name));
  }
  return pids;
}

// True when the process has ended (a zombie counts: it runs no more).
inline bool process_gone(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace test_support
