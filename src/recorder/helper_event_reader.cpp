#include "recorder/helper_event_reader.h"

#include <string>
#include <thread>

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
      if (is_final_event(*event)) final_delivered = true;
      on_event(std::move(*event));
    }
  }  // buffer freed, pipe closed
  if (!final_delivered) on_event(CaptureCrashed{});
  on_event = nullptr;
}

void start_event_reader(base::UniqueFd stdout_pipe, CaptureEventHandler on_event) {
  std::thread(read_helper_events, std::move(stdout_pipe), std::move(on_event)).detach();
}

}  // namespace recorder
