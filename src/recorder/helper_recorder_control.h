#pragma once
// The RecorderControl of a `qelvar-capture record` child, and the hand-over
// that turns a freshly started child into one: its standard error goes to the
// logger thread, its standard output to the event reader, and its standard
// input and process stay with the control object.
//
// Like every RecorderControl, not thread-safe by itself: the session lock is
// held around every call and around the release.
#include <memory>
#include <string>

#include "base/child_process.h"
#include "base/unique_fd.h"
#include "recorder/helper_event_reader.h"
#include "recorder/recorder_control.h"

namespace recorder {

class HelperRecorderControl final : public RecorderControl {
 public:
  // Takes the child's standard-input pipe out of `child`; its standard output
  // and standard error must have been taken already.
  explicit HelperRecorderControl(std::unique_ptr<base::ChildProcess> child);
  // Releases the child and returns at once: closes its standard input (a
  // helper still recording stops with reason parent_exit) and hands the
  // process to a reaper thread (child_reaper.h). Never blocks.
  ~HelperRecorderControl() override;

  bool pause(std::string* error = nullptr) override;
  bool resume(std::string* error = nullptr) override;
  bool stop(std::string* error = nullptr) override;
  bool cancel(std::string* error = nullptr) override;

 private:
  std::unique_ptr<base::ChildProcess> child_;
  base::UniqueFd stdin_;
};

// For a record child just started with all three standard streams piped:
// starts the error-output logger, then the event reader with `on_event`, then
// wraps the child into its control object. Throws std::system_error when a
// thread cannot be started; the child is then killed and collected.
std::unique_ptr<RecorderControl> take_over_record_child(std::unique_ptr<base::ChildProcess> child,
                                                        CaptureEventHandler on_event);

}  // namespace recorder
