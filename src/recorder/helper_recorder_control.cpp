/*
 * Splits a started child among its two output threads and a control object that writes the control
 * words and hands the process to the reaper at the end.
 */
#include "recorder/helper_recorder_control.h"

#include "recorder/child_reaper.h"
#include "recorder/control_word.h"
#include "recorder/helper_stderr_logger.h"

namespace recorder {

// child_ must stay declared before stdin_, whose initialiser reads it. A null child leaves the
// pipe empty.
HelperRecorderControl::HelperRecorderControl(std::unique_ptr<base::ChildProcess> child)
    : child_(std::move(child)), stdin_(child_ ? child_->take_stdin() : base::UniqueFd()) {}

HelperRecorderControl::~HelperRecorderControl() {
  // Closed before the hand-over, so the helper sees the end of its input while the reaper is still
  // giving it time to exit.
  stdin_.reset();
  if (child_) start_reaper(std::move(child_));
}

bool HelperRecorderControl::pause(std::string* error) { return send_control(stdin_, "pause", error); }
bool HelperRecorderControl::resume(std::string* error) { return send_control(stdin_, "resume", error); }
bool HelperRecorderControl::stop(std::string* error) { return send_control(stdin_, "stop", error); }
bool HelperRecorderControl::cancel(std::string* error) { return send_control(stdin_, "cancel", error); }

std::unique_ptr<RecorderControl> take_over_record_child(std::unique_ptr<base::ChildProcess> child,
                                                        CaptureEventHandler on_event) {
  start_stderr_logger(child->take_stderr());
  start_event_reader(child->take_stdout(), std::move(on_event));
  return std::make_unique<HelperRecorderControl>(std::move(child));
}

}  // namespace recorder
