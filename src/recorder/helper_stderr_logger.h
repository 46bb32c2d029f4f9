#pragma once
// The logger of a record child's standard error: every line the helper writes
// there becomes one warning in the program's log.
#include "base/unique_fd.h"

namespace recorder {

// Body of the logger thread. Logs each line of `stderr_pipe` (an empty one
// too) as "[capture] {line}" at warn level under `qelvar_lib::recorder`, as
// soon as it is read. Broken UTF-8 is logged with U+FFFD in its place; a line
// past the reader's length limit is left out. Reads until the stream ends or a
// read fails (so the helper never blocks on a full pipe), then closes it.
void log_helper_stderr(base::UniqueFd stderr_pipe);

// Runs log_helper_stderr on a new detached thread. Throws std::system_error
// when the thread cannot be started (the pipe is then closed).
void start_stderr_logger(base::UniqueFd stderr_pipe);

}  // namespace recorder
