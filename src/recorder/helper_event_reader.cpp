/*
 * Turns a record child's output into handler calls, one line at a time, on a detached thread that
 * owns both the pipe and the handler. The loop remembers whether a final event was seen, and a
 * stream that ends without one is reported as a crash.
 */
#include "recorder/helper_event_reader.h"

#include <string>
#include <system_error>

#include "base/guarded_thread.h"

#include "recorder/pipe_line_reader.h"

namespace recorder {

void read_helper_events(base::UniqueFd stdout_pipe, CaptureEventHandler on_event) {
  bool final_delivered = false;
  {
    PipeLineReader reader(std::move(stdout_pipe));
    std::string line;
    for (;;) {
      const PipeLineReader::Status status = reader.next(line);
      if (status == PipeLineReader::Status::end || status == PipeLineReader::Status::read_error) break;
      if (status != PipeLineReader::Status::line) continue;  // a broken line does not end the stream
      std::optional<CaptureEvent> event = parse_capture_event(line);
      if (!event) continue;
      // Set before the handler runs, so a handler that throws on the final event does not get a
      // crash report as well.
      if (is_final_event(*event)) final_delivered = true;
      // A handler that fails on one event does not end the stream.
      base::run_guarded("录制事件处理", [&] { on_event(std::move(*event)); });
    }
  }  // buffer freed, pipe closed
  if (!final_delivered) base::run_guarded("录制事件处理", [&] { on_event(CaptureCrashed{}); });
  on_event = nullptr;
}

void start_event_reader(base::UniqueFd stdout_pipe, CaptureEventHandler on_event) {
  const bool started = base::start_detached_thread(
      "helper events", [pipe = std::move(stdout_pipe), handler = std::move(on_event)]() mutable {
        read_helper_events(std::move(pipe), std::move(handler));
      });
  // Turns the failed start into an exception, so take_over_record_child never builds a control
  // object without a reader.
  if (!started) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "event reader");
}

}  // namespace recorder
