#pragma once
// The reader of a record child's events: turns each line of the child's
// standard output into a CaptureEvent and hands it to the session.
#include <functional>

#include "base/unique_fd.h"
#include "recorder/capture_event.h"

namespace recorder {

// Called once per event, on the reader's thread, with no lock held; the next
// line is read only after it has returned. It takes its own locks.
using CaptureEventHandler = std::function<void(CaptureEvent)>;

// Body of the event-reader thread. Reads `stdout_pipe` line by line until the
// stream ends or a read fails; lines that are not events (not JSON, not an
// object, no or an unknown `event`), lines that are not valid UTF-8 and lines
// past the reader's length limit are skipped without a trace. When the pipe is
// done it is closed, and if no stopped, cancelled or error event was handed on,
// `on_event` gets CaptureCrashed exactly once. The handler is released before
// the function returns. A handler that throws is logged and the reading
// carries on with the next line.
void read_helper_events(base::UniqueFd stdout_pipe, CaptureEventHandler on_event);

// Runs read_helper_events on a new detached thread. Throws std::system_error
// when the thread cannot be started (the pipe is then closed).
void start_event_reader(base::UniqueFd stdout_pipe, CaptureEventHandler on_event);

}  // namespace recorder
