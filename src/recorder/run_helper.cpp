/*
 * Runs the capture helper once per call and turns its output into a HelperResult. Both
 * run_helper() overloads start it through spawn_helper() and finish in read_answer(). They differ
 * in how they collect the output: communicate() has no limit, while drain_until() gives up at the
 * deadline and leaves it to its caller to kill and reap the child.
 */
#include "recorder/run_helper.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "base/child_process.h"
#include "base/json_util.h"
#include "base/utf8.h"
#include "recorder/helper_path.h"

namespace recorder {

namespace {

HelperResult failure(std::string error, std::string cause = {}) {
  HelperResult result;
  result.error = std::move(error);
  result.cause = std::move(cause);
  return result;
}

bool keep_later_duplicate(const std::vector<std::string>&, const std::string&) { return false; }

std::unique_ptr<base::ChildProcess> spawn_helper(const std::vector<std::string>& args, std::string* error) {
  base::SpawnOptions options;
  options.argv.push_back(helper_path().string());
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  return base::ChildProcess::spawn(options, error);
}

// Drains standard output and standard error together until both close or the
// deadline passes. Nothing when the deadline passed first.
std::optional<base::ChildProcess::Output> drain_until(base::ChildProcess& child,
                                                      std::chrono::steady_clock::time_point deadline) {
  base::ChildProcess::Output result;
  // Reading one pipe to its end first could hang: the child blocks once the other pipe is full,
  // and then never closes the first.
  base::UniqueFd out = child.take_stdout();
  base::UniqueFd err = child.take_stderr();
  pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  char buf[65536];
  // Counts the pipes still open. A finished one gets fd -1 below, which poll() ignores.
  int open = (fds[0].fd >= 0) + (fds[1].fd >= 0);
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // The cast to milliseconds rounds down, so one is added: with 5.7 ms left, poll() waits 6 ms
    // rather than waking just before the deadline.
    const int rc = ::poll(fds, 2, static_cast<int>(left.count()) + 1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Hang-up and error also lead to a read, which fetches output still in the pipe and then
      // reports its end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Closed pipes do not prove that the child has exited, so its exit gets the time that is left,
  // or 0 when the deadline has just passed.
  auto status = child.wait_for(std::max(left, std::chrono::milliseconds(0)));
  if (!status) return std::nullopt;
  result.status = *status;
  return result;
}

HelperResult read_answer(const base::ChildProcess::Output& output) {
  // The exit status comes first, so output of a failed run is never parsed as an answer.
  if (!output.status.success()) return failure("录制助手出错：" + base::replace_invalid_utf8(output.err));

  // A window title with broken UTF-8 must not cost the whole answer.
  std::string parse_error;
  auto value = base::parse_json_strict(base::replace_invalid_utf8(output.out), &parse_error, keep_later_duplicate);
  if (!value) return failure(parse_error);
  HelperResult result;
  result.value = std::move(value);
  return result;
}

}  // namespace

HelperResult run_helper(const std::vector<std::string>& args) {
  std::string spawn_error;
  auto child = spawn_helper(args, &spawn_error);
  if (!child) return failure("无法运行录制助手", spawn_error);
  return read_answer(child->communicate());
}

HelperResult run_helper(const std::vector<std::string>& args, std::chrono::milliseconds deadline) {
  // Taken before the spawn, so the time to start the helper counts against the deadline.
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::string spawn_error;
  auto child = spawn_helper(args, &spawn_error);
  if (!child) return failure("无法运行录制助手", spawn_error);
  std::optional<base::ChildProcess::Output> output = drain_until(*child, until);
  if (!output) {
    // SIGKILL cannot be caught or ignored, so the wait that follows can collect even a stuck
    // child.
    child->kill(SIGKILL);
    (void)child->wait();
    return failure("录制助手无响应");
  }
  return read_answer(*output);
}

}  // namespace recorder
