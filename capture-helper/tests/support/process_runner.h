#pragma once
// Running programs from tests: one-shot runs with captured output and a time
// limit, and fixture processes that live as long as their owner object.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Changes to the environment of a child: a value sets, nullopt removes.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// This process's environment with `changes` applied, as "NAME=value" texts.
std::vector<std::string> make_env(const EnvChanges& changes);
// Pointers into `v` followed by a null pointer, for the exec family; valid
// while `v` is unchanged.
std::vector<char*> c_strings(std::vector<std::string>& v);

struct RunResult {
  int exit_code = -1;     // -1 when killed by a signal
  bool timed_out = false;  // killed because it outlived the time limit
  std::string out, err;
  double seconds = 0;
};

RunResult run(const std::vector<std::string>& argv, const EnvChanges& env = {},
              std::chrono::milliseconds limit = std::chrono::seconds(30));

// A background process, killed (SIGKILL) and reaped when the object dies.
class Fixture {
 public:
  Fixture(const std::vector<std::string>& argv, const EnvChanges& env = {});
  ~Fixture();
  Fixture(Fixture&& other) noexcept;
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  pid_t pid() const { return pid_; }
  // The next line of its standard output, without the line break; empty on
  // end of output or after `limit`.
  std::string read_line(std::chrono::milliseconds limit = std::chrono::seconds(10));
  void signal(int signo) const;
  void stop();  // SIGKILL and reap

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
};

// The helper program under test.
std::string helper_path();

}  // namespace test_support
