/*
 * Drains a record child's standard error into the log on a detached thread, one warning per line,
 * until the pipe ends or fails.
 */
#include "recorder/helper_stderr_logger.h"

#include <string>

#include "base/guarded_thread.h"

#include "base/log.h"
#include "base/utf8.h"
#include "recorder/pipe_line_reader.h"

namespace recorder {

void log_helper_stderr(base::UniqueFd stderr_pipe) {
  PipeLineReader reader(std::move(stderr_pipe));
  std::string line;
  for (;;) {
    switch (reader.next(line)) {
      case PipeLineReader::Status::line:
        base::log::warn("qelvar_lib::recorder", "[capture] {}", line);
        break;
      case PipeLineReader::Status::invalid_utf8:
        base::log::warn("qelvar_lib::recorder", "[capture] {}", base::replace_invalid_utf8(line));
        break;
      // Dropped, but the loop goes on: if reading stopped here, the pipe could fill and block the
      // helper.
      case PipeLineReader::Status::too_long:
        break;
      case PipeLineReader::Status::end:
      // Leaving the function destroys the reader, which owns the pipe.
      case PipeLineReader::Status::read_error:
        return;
    }
  }
}

void start_stderr_logger(base::UniqueFd stderr_pipe) {
  base::start_detached_thread("helper stderr",
                              [pipe = std::move(stderr_pipe)]() mutable { log_helper_stderr(std::move(pipe)); });
}

}  // namespace recorder
