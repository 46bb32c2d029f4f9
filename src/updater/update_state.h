#pragma once
// The updater's state as the pages and the tray see it, and the one way its
// status changes.
//
// set_update_status and the snapshot may be called from any thread holding
// no lock of AppState; they take the update lock only for short reads and
// writes, and emit and refresh the tray with no lock held.
#include <cstdint>
#include <optional>
#include <string>

#include "updater/update_runtime.h"

namespace state {
class App;
}

namespace updater {

struct UpdateState {
  UpdateStatus status = UpdateStatus::idle;
  std::optional<UpdateInfo> info;
  double progress = 0;
  std::optional<std::string> error;
  std::optional<std::int64_t> last_check;
  std::string current_version;
  bool configured = false;
};

const char* update_status_name(UpdateStatus status);

// The running version, e.g. "0.1.0".
std::string running_version();

UpdateState update_status_snapshot(const state::App& app);
// Compact JSON, keys in the record's order.
std::string serialize_update_state(const UpdateState& state);

// Stores the status and error, then sends `update://state` to every window
// and refreshes the tray.
void set_update_status(const state::App& app, UpdateStatus status, std::optional<std::string> error);

// The gate of a check and its switch to checking in one hold of the lock, so
// two checks started together cannot both run: false (nothing changed) while
// checking, downloading or installing, and while ready unless `manual`.
// On true the status is checking, the error cleared, and the event and tray
// follow as for set_update_status.
bool begin_check(const state::App& app, bool manual);

// True while the recording session is anywhere but idle.
bool recording_active(const state::App& app);

}  // namespace updater
