#pragma once
// Shared pieces of the helper-client tests: the scripted stand-in helper and
// a collector of capture events.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "recorder/capture_event.h"
#include "recorder/helper_path.h"
// TempFolder, ScopedEnv, read_file and write_file, shared with the lib tests.
#include "../base/temp_folder.h"

namespace test_support {

#ifdef FAKE_CAPTURE_HELPER
// Makes every helper run of the scope run the stand-in, which answers each
// one-shot word from the files set with `answer`.
class FakeHelper {
 public:
  FakeHelper() : dir_env_("FAKE_CAPTURE_DIR", dir_.path().c_str()), helper_env_(recorder::helper_override_variable, FAKE_CAPTURE_HELPER) {}

  void answer(const std::string& word, const std::string& out, int code = 0, const std::string& err = "") {
    write_file(dir_ / (word + ".out"), out);
    write_file(dir_ / (word + ".err"), err);
    write_file(dir_ / (word + ".code"), std::to_string(code));
  }
  // The calls so far, one line each ("displays", "windows 1234").
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(dir_ / "calls.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void forget_calls() { std::filesystem::remove(dir_ / "calls.log"); }
  const TempFolder& dir() const { return dir_; }

 private:
  TempFolder dir_;
  ScopedEnv dir_env_;
  ScopedEnv helper_env_;
};
#endif

// Collects the events a reader hands on, from the reader's thread.
class EventLog {
 public:
  void operator()(recorder::CaptureEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    cv_.notify_all();
  }
  std::vector<recorder::CaptureEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until an event satisfying `pred` has arrived; false on time-out.
  template <class Pred>
  bool wait_for(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      for (const auto& e : events_)
        if (pred(e)) return true;
      return false;
    });
  }
  bool wait_for_count(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
  }
  bool wait_for_crash(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return wait_for([](const recorder::CaptureEvent& e) { return std::holds_alternative<recorder::CaptureCrashed>(e); },
                    timeout);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<recorder::CaptureEvent> events_;
};

// A handler that hands every event to `log`.
inline std::function<void(recorder::CaptureEvent)> into(std::shared_ptr<EventLog> log) {
  return [log](recorder::CaptureEvent e) { (*log)(std::move(e)); };
}

}  // namespace test_support
