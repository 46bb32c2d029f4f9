#pragma once
// A MonitorSource with a list the test sets, standing in for the desktop's.
// It counts how often the monitors are asked for and checks that every query
// comes on the main thread.
#include <atomic>
#include <mutex>

#include "recorder/monitor_source.h"
#include "shell/main_thread.h"

namespace test_support {

class FixedMonitors final : public recorder::MonitorSource {
 public:
  void set(std::optional<std::vector<recorder::ShellMonitor>> monitors,
           std::optional<recorder::ShellMonitor> primary = std::nullopt,
           std::optional<recorder::PointerPosition> pointer = std::nullopt) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
    primary_ = std::move(primary);
    pointer_ = pointer;
  }

  std::optional<std::vector<recorder::ShellMonitor>> monitors() override {
    note_call();
    ++monitor_queries;
    std::lock_guard lock(mutex_);
    return monitors_;
  }
  std::optional<recorder::ShellMonitor> primary_monitor() override {
    note_call();
    std::lock_guard lock(mutex_);
    return primary_;
  }
  std::optional<recorder::PointerPosition> pointer_position() override {
    note_call();
    std::lock_guard lock(mutex_);
    return pointer_;
  }

  std::atomic<int> monitor_queries{0};
  std::atomic<int> off_main_thread{0};

 private:
  void note_call() {
    if (!shell::is_main_thread()) ++off_main_thread;
  }

  std::mutex mutex_;
  std::optional<std::vector<recorder::ShellMonitor>> monitors_;
  std::optional<recorder::ShellMonitor> primary_;
  std::optional<recorder::PointerPosition> pointer_;
};

}  // namespace test_support
