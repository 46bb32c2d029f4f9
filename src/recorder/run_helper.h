#pragma once
// One-shot runs of the capture helper: the helper is started with the given
// arguments, standard input the null device, its standard output and standard
// error drained together, and waited for without a time limit (a microphone
// request waits for the user). Blocks the calling thread for the helper's
// whole life and takes no lock; any thread may call it.
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace recorder {

struct HelperResult {
  std::optional<nlohmann::json> value;  // the parsed answer, of whatever JSON type
  // When there is no value, what a caller shows: "无法运行录制助手",
  // "录制助手出错：{standard error}" or the JSON reader's message.
  std::string error;
  // The system's reason behind "无法运行录制助手" ("No such file or
  // directory"); empty otherwise.
  std::string cause;

  bool ok() const { return value.has_value(); }
};

// Runs `qelvar-capture` (helper_path) with `args`, in order and unchanged.
// A normal exit with code 0 is required; its whole standard output must be
// one JSON document (white space around it allowed). The standard error of a
// successful run is dropped.
HelperResult run_helper(const std::vector<std::string>& args);

// As above, but the helper gets `deadline` from its start to finish: a helper
// still running then (one stuck on an X server that stopped answering) is
// killed and reaped, and the run fails with "录制助手无响应".
HelperResult run_helper(const std::vector<std::string>& args, std::chrono::milliseconds deadline);

}  // namespace recorder
