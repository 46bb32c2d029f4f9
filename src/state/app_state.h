#pragma once
// AppState: the one managed application state, built once by the set-up step
// and kept until the process ends.
//
// Shared by every thread of the process. The two paths are fixed at
// construction and read without a lock; every other member sits behind a lock
// of its own and is reached only through it:
//
//   state.user_settings.read()->fps            // shared (read) lock
//   state.user_settings.write()->fps = 30;     // exclusive lock
//   state.session.lock()->phase                // mutex
//
// Locks are held only for short reads and updates. The one allowed nesting is
// the session lock followed by the settings read lock; no other lock is taken
// while any of them is held.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "library/recording_library.h"
#include "recorder/monitor_info.h"
#include "screenshot/shot_session.h"
#include "session/session_state.h"
#include "state/settings.h"
#include "updater/update_runtime.h"

namespace state {

// A value behind a mutex. lock() returns a handle that holds the mutex for
// as long as it lives.
template <class T>
class Guarded {
 public:
  class Locked {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Guarded;
    Locked(std::mutex& m, T& v) : lock_(m), value_(&v) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Locked lock() { return Locked(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_;
};

// A value behind a read-write lock: many readers or one writer.
template <class T>
class SharedGuarded {
 public:
  class ReadLocked {
   public:
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

   private:
    friend class SharedGuarded;
    ReadLocked(std::shared_mutex& m, const T& v) : lock_(m), value_(&v) {}
    std::shared_lock<std::shared_mutex> lock_;
    const T* value_;
  };
  class WriteLocked {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class SharedGuarded;
    WriteLocked(std::shared_mutex& m, T& v) : lock_(m), value_(&v) {}
    std::unique_lock<std::shared_mutex> lock_;
    T* value_;
  };

  SharedGuarded() = default;
  explicit SharedGuarded(T value) : value_(std::move(value)) {}
  SharedGuarded(const SharedGuarded&) = delete;
  SharedGuarded& operator=(const SharedGuarded&) = delete;

  ReadLocked read() const { return ReadLocked(mutex_, value_); }
  WriteLocked write() { return WriteLocked(mutex_, value_); }

 private:
  mutable std::shared_mutex mutex_;
  T value_;
};

// Export job id → that job's cancel flag (shared with the export thread).
using ExportJobs = std::map<std::string, std::shared_ptr<std::atomic<bool>>>;

class AppState {
 public:
  // `settings`: the record prepared by set-up; `recordings`: the list read
  // from library.json (the library's path is data_dir/"library.json").
  AppState(std::filesystem::path settings_path, std::filesystem::path data_dir, Settings settings,
           std::vector<library::RecordingItem> recordings);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::filesystem::path settings_path;  // the config folder joined with "settings.json"
  const std::filesystem::path data_dir;       // the data folder

  SharedGuarded<Settings> user_settings;
  Guarded<library::RecordingLibrary> recordings;
  Guarded<session::SessionState> session;
  Guarded<ExportJobs> export_jobs;
  Guarded<updater::UpdateRuntime> update_runtime;
  Guarded<std::vector<recorder::MonitorInfo>> display_cache;
  Guarded<screenshot::ShotSession> shot_session;
};

// Saves the current settings to `settings_path`: copies the record under the
// read lock (inside the file's save lock, so the last save writes the newest
// record) and writes the file with no lock of AppState held. A failure is
// logged ("保存设置失败: {}") and otherwise dropped. Any thread; never call it
// while holding a lock of AppState.
void persist_settings(const AppState& state);

}  // namespace state
