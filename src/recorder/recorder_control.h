#pragma once
// The handle of one running `qelvar-capture record` child. The session state
// owns it; dropping it closes the child's standard input and hands the child
// to a reaper, which is the only way the child is let go.
//
// Not thread-safe by itself: callers hold the session lock while they call the
// operations or drop the object, so a control word and the release never
// overlap.
#include <string>

namespace recorder {

class RecorderControl {
 public:
  RecorderControl() = default;
  RecorderControl(const RecorderControl&) = delete;
  RecorderControl& operator=(const RecorderControl&) = delete;
  virtual ~RecorderControl() = default;

  // Each writes its control word ("pause", "resume", "stop", "cancel") to the
  // child. False on failure, with the reason in `error` when given.
  virtual bool pause(std::string* error = nullptr) = 0;
  virtual bool resume(std::string* error = nullptr) = 0;
  virtual bool stop(std::string* error = nullptr) = 0;
  virtual bool cancel(std::string* error = nullptr) = 0;
};

}  // namespace recorder
