/*
 * Runs one ffmpeg process from spawn to reaping and turns what it prints into progress and a
 * single outcome. The calling thread reads standard output while a second thread drains standard
 * error, so neither pipe can fill up and stall the tool. Bytes pass from poll and read into split,
 * which cuts them into lines, then to line and report, which calls the callback. Until a usable
 * progress line arrives, the input file's read offset can stand in for it. Once the reader
 * returns, run polls for the exit, joins the collector and only then reads the error text.
 */
#include "ffmpeg/run_ffmpeg.h"

#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/child_process.h"
#include "base/log.h"
#include "base/utf8.h"
#include "ffmpeg/find_tool.h"
#include "ffmpeg/input_position.h"
#include "ffmpeg/probe_numbers.h"

namespace ffmpeg {

namespace {

constexpr std::string_view log_target = "qelvar_lib::ffmpeg";
constexpr std::string_view progress_key = "out_time_us=";
constexpr auto poll_interval = std::chrono::milliseconds(30);
// While output is awaited the flag is looked at more often: ffmpeg writes a
// progress block only every half second.
constexpr auto read_poll_interval = std::chrono::milliseconds(10);
constexpr std::size_t read_buffer_bytes = 8192;
constexpr auto input_estimate_interval = std::chrono::milliseconds(100);
// A progress line is a few dozen bytes; anything longer is skipped.
constexpr std::size_t max_line_bytes = 64 * 1024;

using Clock = std::chrono::steady_clock;

// Reads the error pipe to its end. Broken UTF-8 makes the whole text empty
// (it could not be shown); a read error keeps what came before it.
std::string collect_stderr(base::UniqueFd pipe) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(pipe.get(), buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  pipe.reset();
  // An emptied text makes failure_message fall back to its "未知错误" wording, so a failed exit still
  // gives a message.
  if (!base::is_valid_utf8(text)) text.clear();
  return text;
}

// Follows the progress lines on standard output until the output ends, a
// read fails, a line is not UTF-8, or the cancel flag is seen.
class ProgressReader {
 public:
  // The divisor is at least 0.001, so a clip length of zero cannot cause a division by zero. The
  // child, the flag and the callback are held by reference and must outlive the reader.
  ProgressReader(base::ChildProcess& child, base::UniqueFd out, double clip_seconds, const std::atomic<bool>& cancel,
                 const ProgressCallback& progress, const InputProgress* input)
      : child_(child), out_(std::move(out)), divisor_(std::max(clip_seconds, 0.001)), cancel_(cancel),
        progress_(progress), started_(Clock::now()) {
    // Estimates are armed only with a callback to receive them, a non-empty file and a clip of
    // positive length. The last two keep both divisions in estimate_from_input away from zero.
    if (input && progress_) {
      struct stat st {};
      if (::stat(input->path.c_str(), &st) == 0 && st.st_size > 0 && input->end > input->start) {
        input_ = *input;
        input_size_ = static_cast<double>(st.st_size);
        position_.emplace(child.pid(), input->path);
        next_estimate_ = started_;
      }
    }
  }

  void run() {
    char buf[read_buffer_bytes];
    pollfd fd{out_.get(), POLLIN, 0};
    for (;;) {
      // Checked before each wait, so silent output delays a cancel by no more than about one poll
      // timeout. That same timeout gives the input estimate its regular turn.
      if (cancelled()) return;
      estimate_from_input();
      fd.revents = 0;
      const int ready = ::poll(&fd, 1, static_cast<int>(read_poll_interval.count()));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (ready == 0) continue;
      const ssize_t n = ::read(out_.get(), buf, sizeof buf);
      if (n < 0) {
        // An interrupted or not-yet-ready read is no end of output, so the loop goes back to
        // polling.
        if (errno == EINTR || errno == EAGAIN) continue;
        return;
      }
      if (n == 0) {
        // The last line may lack its line feed.
        if (!pending_.empty() && !overflow_ && !cancelled()) line(pending_);
        return;
      }
      if (!split(std::string_view(buf, static_cast<std::size_t>(n)))) return;
    }
  }

 private:
  // Killing is a side effect of asking: a set flag sends SIGKILL at once. The child is not reaped
  // here; run does that after the reader has returned.
  bool cancelled() {
    if (!cancel_.load()) return false;
    child_.kill(SIGKILL);
    return true;
  }

  // False when reading must stop.
  bool split(std::string_view data) {
    // A line may span several reads: "out_time_us=50" followed by "0000\n" is joined in pending_
    // and handled once as 500000. Text after the last line feed stays there for the next call.
    while (!data.empty()) {
      const auto nl = data.find('\n');
      const std::string_view part = data.substr(0, nl);
      if (!overflow_) {
        // The limit covers the whole line gathered so far, not just this part. Past it the text is
        // dropped and the rest ignored up to the next line feed, which keeps memory bounded.
        if (pending_.size() + part.size() > max_line_bytes) {
          overflow_ = true;
          pending_.clear();
        } else {
          pending_.append(part);
        }
      }
      if (nl == std::string_view::npos) return true;
      data.remove_prefix(nl + 1);
      // Remembered before the reset, because the flag must be clear for the next line while this
      // one still has to be skipped.
      const bool skipped = overflow_;
      overflow_ = false;
      std::string text = std::move(pending_);
      // A moved-from string has unspecified contents, so it is cleared before the next line is
      // appended.
      pending_.clear();
      if (cancelled()) return false;
      if (skipped) continue;
      if (!text.empty() && text.back() == '\r') text.pop_back();
      if (!line(text)) return false;
    }
    return true;
  }

  // False only for broken UTF-8, which ends the reading. Other keys and unparsable values return
  // true and are passed over.
  bool line(const std::string& text) {
    if (!base::is_valid_utf8(text)) return false;
    if (text.size() < progress_key.size() || text.compare(0, progress_key.size(), progress_key) != 0) return true;
    const std::string_view rest = base::trim_unicode_white_space(std::string_view(text).substr(progress_key.size()));
    const auto micros = parse_decimal(rest);
    if (!micros || std::isnan(*micros)) return true;  // "N/A" before the first frame
    // With a 4 second clip, 1000000 µs gives 1 ÷ 4 = 0.25. Values before the start or past the
    // clip's end are clamped.
    const double fraction = std::clamp(*micros / 1e6 / divisor_, 0.0, 1.0);
    position_.reset();  // the tool's own figures from now on
    report(fraction);
    return true;
  }

  // Assumes the pace so far continues: 3 s elapsed at 0.25 means 12 s in total, so 9 s remain.
  // Very early figures would swing wildly, hence the two thresholds.
  void report(double fraction) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
    std::optional<double> remaining;
    if (fraction > 0.02 && elapsed > 0.5) remaining = elapsed / fraction - elapsed;
    if (progress_) progress_(fraction, remaining);
  }

  void estimate_from_input() {
    if (!position_ || Clock::now() < next_estimate_) return;
    next_estimate_ = Clock::now() + input_estimate_interval;
    const auto offset = position_->read();
    if (!offset) return;
    // Bytes become seconds by proportion. Offset 600 of 1000 in a 20 s file is 12 s; for a clip
    // from 10 to 14 s that is (12 − 10) ÷ 4 = 0.5.
    const double seconds = static_cast<double>(*offset) / input_size_ * input_.duration;
    const double fraction = std::clamp((seconds - input_.start) / (input_.end - input_.start), 0.0, 1.0);
    // Keeps the estimate from falling when the offset moves back. Since the last value starts at
    // 0, nothing is reported before the clip's start is passed.
    if (fraction <= last_estimate_) return;
    last_estimate_ = fraction;
    report(fraction);
  }

  base::ChildProcess& child_;
  base::UniqueFd out_;
  const double divisor_;
  const std::atomic<bool>& cancel_;
  const ProgressCallback& progress_;
  const Clock::time_point started_;
  std::string pending_;
  bool overflow_ = false;
  // Estimating from the input, until the tool reports progress itself.
  InputProgress input_;
  double input_size_ = 0;
  std::optional<InputPosition> position_;
  Clock::time_point next_estimate_;
  double last_estimate_ = 0;
};

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace

const std::vector<std::string>& ffmpeg_prefix() {
  static const std::vector<std::string> prefix = {"-hide_banner", "-nostdin", "-y",       "-loglevel",
                                                  "error",        "-progress", "pipe:1", "-nostats"};
  return prefix;
}

// Keeps overwriting the candidate while walking forward, so "a\nb\r\n\n" yields "b". The views
// point into the argument and are copied into the result before returning.
std::string failure_message(const std::string& error_output) {
  std::string_view rest = error_output;
  std::string_view last;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!base::trim_unicode_white_space(line).empty()) last = line;
  }
  return "处理失败：" + (last.empty() ? std::string("未知错误") : std::string(last));
}

namespace {

shell::Outcome run(const std::vector<std::string>& arguments, double clip_seconds, const std::atomic<bool>& cancel,
                   const ProgressCallback& progress, const InputProgress* input) {
  std::vector<std::string> command_line = ffmpeg_prefix();
  command_line.insert(command_line.end(), arguments.begin(), arguments.end());
  base::log::info(log_target, "ffmpeg {}", joined(command_line));

  base::SpawnOptions options;
  options.argv.push_back(find_tool("ffmpeg"));
  options.argv.insert(options.argv.end(), command_line.begin(), command_line.end());
  auto child = base::ChildProcess::spawn(options);
  if (!child) return shell::fail("无法启动 ffmpeg");

  // Written by the collector alone and read only after the join, so it needs no lock. Declared
  // before the thread because the lambda refers to it.
  std::string error_output;
  std::thread collector;
  try {
    collector = std::thread([&error_output, pipe = child->take_stderr()]() mutable {
      error_output = collect_stderr(std::move(pipe));
    });
  } catch (const std::system_error& e) {
    // Without a collector nobody would empty the error pipe, so the child is ended and reaped
    // before the failure is returned.
    child->kill(SIGKILL);
    child->wait();
    return shell::fail(std::string("处理失败：") + e.what());
  }

  // The reader is a temporary, so its end of the output pipe goes with it before the wait below
  // begins.
  ProgressReader(*child, child->take_stdout(), clip_seconds, cancel, progress, input).run();

  // Polled rather than waited for, so that a cancel in the tool's last phase
  // is acted on within one poll; the poll returns as soon as the child is
  // reaped (a killed tool ends within milliseconds).
  for (;;) {
    // Repeated here because the reader may have stopped for another reason than a cancel, with the
    // tool still running.
    if (cancel.load()) child->kill(SIGKILL);
    if (const auto status = child->wait_for(poll_interval)) {
      collector.join();
      // Asked before the exit status, since a killed tool also counts as failed and would
      // otherwise be reported as an error.
      if (cancel.load()) return shell::fail("已取消");
      if (!status->success()) return shell::fail(failure_message(error_output));
      if (progress) progress(1.0, 0.0);
      return shell::Outcome::success();
    }
  }
}

}  // namespace

shell::Outcome run_ffmpeg(const std::vector<std::string>& arguments, double clip_seconds,
                          const std::atomic<bool>& cancel, const ProgressCallback& progress) {
  return run(arguments, clip_seconds, cancel, progress, nullptr);
}

shell::Outcome run_ffmpeg(const std::vector<std::string>& arguments, double clip_seconds,
                          const std::atomic<bool>& cancel, const ProgressCallback& progress,
                          const InputProgress& input) {
  return run(arguments, clip_seconds, cancel, progress, &input);
}

}  // namespace ffmpeg
