/*
 * Changes the updater's status and publishes each change. A change is written under the update
 * lock, the lock is released, and then a fresh snapshot is serialized, sent to the windows and
 * followed by a tray refresh. Code that adds a change here must keep that order, since taking the
 * snapshot locks the same state again.
 */
#include "updater/update_state.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "base/build_info.h"
#include "base/json_util.h"
#include "session/session_state.h"
#include "state/app.h"
#include "state/app_state.h"
#include "updater/update_endpoints.h"

namespace updater {

namespace {

// Sends what is stored at this moment, not what the caller wrote: if another thread changed the
// status in between, the newer one goes out.
void announce(const state::App& app) {
  (void)app.emit_to_windows("update://state", serialize_update_state(update_status_snapshot(app)));
  app.refresh_tray();
}

}  // namespace

const char* update_status_name(UpdateStatus status) {
  switch (status) {
    case UpdateStatus::idle: return "idle";
    case UpdateStatus::checking: return "checking";
    case UpdateStatus::up_to_date: return "upToDate";
    case UpdateStatus::available: return "available";
    case UpdateStatus::downloading: return "downloading";
    case UpdateStatus::ready: return "ready";
    case UpdateStatus::installing: return "installing";
    case UpdateStatus::error: return "error";
  }
  // Reached only by a value outside the enumerators. Leaving out a default case lets the compiler
  // warn when a new status has no name.
  return "idle";
}

std::string running_version() { return QELVAR_VERSION; }

UpdateState update_status_snapshot(const state::App& app) {
  UpdateState s;
  {
    auto u = app.state().update_runtime.lock();
    s.status = u->status;
    s.info = u->info;
    s.progress = std::isfinite(u->progress) ? u->progress : 0;
    s.error = u->error;
    s.last_check = u->last_check;
    s.current_version = running_version();
    s.configured = update_endpoints_configured();
  }
  return s;
}

std::string serialize_update_state(const UpdateState& s) {
  // The ordered type keeps the keys as inserted; the plain one would sort them.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["status"] = update_status_name(s.status);
  if (s.info) {
    nlohmann::ordered_json info = nlohmann::ordered_json::object();
    info["version"] = s.info->version;
    info["currentVersion"] = s.info->current_version;
    info["notes"] = s.info->notes;
    info["date"] = s.info->date ? nlohmann::ordered_json(*s.info->date) : nlohmann::ordered_json(nullptr);
    info["mandatory"] = s.info->mandatory;
    j["info"] = std::move(info);
  } else {
    j["info"] = nullptr;
  }
  // Repeated here because a state need not come from the snapshot, and JSON has no form for NaN or
  // infinity.
  j["progress"] = std::isfinite(s.progress) ? s.progress : 0.0;
  j["error"] = s.error ? nlohmann::ordered_json(*s.error) : nlohmann::ordered_json(nullptr);
  j["lastCheck"] = s.last_check ? nlohmann::ordered_json(*s.last_check) : nlohmann::ordered_json(nullptr);
  j["currentVersion"] = s.current_version;
  j["configured"] = s.configured;
  return base::dump_json(j);
}

// Info, progress and package stay as they are. Pass an error only with the error status, and
// nothing with the others, to keep the two in step.
void set_update_status(const state::App& app, UpdateStatus status, std::optional<std::string> error) {
  {
    auto u = app.state().update_runtime.lock();
    u->status = status;
    u->error = std::move(error);
  }
  announce(app);
}

bool begin_check(const state::App& app, bool manual) {
  {
    auto u = app.state().update_runtime.lock();
    const UpdateStatus now = u->status;
    if (now == UpdateStatus::checking || now == UpdateStatus::downloading || now == UpdateStatus::installing) {
      return false;
    }
    // A package that is ready is replaced by a new check only when the user asks for one.
    if (now == UpdateStatus::ready && !manual) return false;
    u->status = UpdateStatus::checking;
    u->error.reset();
  }
  announce(app);
  return true;
}

bool recording_active(const state::App& app) {
  // Takes the session's own lock, for this one comparison; the answer may be outdated once it
  // returns.
  return app.state().session.lock()->phase != session::RecPhase::idle;
}

}  // namespace updater
