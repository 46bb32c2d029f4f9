#pragma once
// One `qelvar-capture record` process driven over pipes, as the main program
// drives it: control words to its standard input, JSON Lines events read from
// its standard output (every line is kept, parsed or not), its standard
// error collected.
//
// Threads: two reader threads (output, error) live inside the object; every
// member is called from the test's thread.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/process_runner.h"

namespace rectest {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Changes to the child's environment: a value sets, nullopt removes.
using Env = test_support::EnvChanges;

class RecordingSession {
 public:
  // Starts `qelvar-capture record` with the configuration as its argument,
  // or, with `config_on_stdin`, as the first line of its standard input;
  // `wrapper` is put in front of the command (e.g. prlimit and its options).
  RecordingSession(const std::string& config_text, bool config_on_stdin = false, const Env& env = {},
                   const std::vector<std::string>& wrapper = {});
  explicit RecordingSession(const Json& config) : RecordingSession(config.dump()) {}
  ~RecordingSession();  // kills the process if it still runs
  RecordingSession(const RecordingSession&) = delete;
  RecordingSession& operator=(const RecordingSession&) = delete;

  pid_t pid() const { return pid_; }
  // Writes `text` followed by "\n" to the process's standard input.
  void send(const std::string& text);
  void close_input();
  void signal(int signo);

  // The first event named `name` (counting those already read); empty after
  // `limit`.
  std::optional<Json> wait_for(const std::string& name, std::chrono::milliseconds limit = 10s);
  // When the event named `name` arrived, on CLOCK_MONOTONIC (nanoseconds).
  std::optional<std::int64_t> arrival(const std::string& name) const;
  // Waits for the process to end; its exit status, -1 when killed by a
  // signal, or nothing after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 20s);

  // Every line of standard output so far, and those that parsed as JSON
  // objects with their arrival times.
  std::vector<std::string> lines() const;
  std::vector<Json> events() const;
  std::string error_output() const;
  // Standard output and standard error so far, for a failure's message.
  std::string transcript() const;
  // The names of the final events seen (stopped, cancelled, error).
  int final_event_count() const;

 private:
  void read_output();
  void read_errors();

  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::optional<int> status_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<std::pair<Json, std::int64_t>> events_;
  std::string errors_;
  bool output_ended_ = false;
  std::thread out_reader_;
  std::thread err_reader_;
};

// A configuration for a light recording: the top-left 480 × 270 points of
// the main display at 30 fps, no sound, written to `output`.
Json light_config(const std::string& output);

// CLOCK_MONOTONIC now, nanoseconds.
std::int64_t monotonic_ns();

// The helper and the painter programs, and a new empty folder for the test.
std::string helper_program();
std::string painter_program();
std::string scratch_folder();

}  // namespace rectest
