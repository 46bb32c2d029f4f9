#pragma once
// The snapshot of the session that the pages see (`rec://state`, and the
// answer of recording_status), and the one way the phase is changed.
//
// Any thread. rec_state_snapshot and set_phase take the session lock for a
// short copy or update; notify_state and set_phase must be called without the
// session lock held (they emit to the pages and refresh the tray).
#include <nlohmann/json.hpp>

#include <string>

#include "session/session_state.h"
#include "state/app.h"
#include "state/app_state.h"

namespace session {

// Fields in the order of the JSON form (keys in the comments).
struct RecState {
  RecPhase phase = RecPhase::idle;  // phase: its JSON text
  double duration = 0;              // duration
  bool paused = false;              // paused
  float mic_level = 0;              // micLevel: shortest 32-bit form, null when not finite
  float system_level = 0;           // systemLevel: likewise
  bool microphone = false;          // microphone: of the session's request, false without one
  bool system_audio = false;        // systemAudio: likewise

  bool operator==(const RecState&) const = default;
};

nlohmann::ordered_json rec_state_json(const RecState& state);
// The compact JSON text of the snapshot.
std::string serialize_rec_state(const RecState& state);

// A copy of the session's fields under the session lock.
RecState rec_state_snapshot(state::AppState& state);

// Sends "rec://state" with `snapshot` to every window; false when it could not
// be sent (callers ignore it).
bool emit_rec_state(const state::App& app, const RecState& snapshot);

// Snapshot, emit, then refresh the tray.
void notify_state(const state::App& app);

// Stores the phase (idle also clears duration, both levels and the paused
// flag; the record, the restart request and the control stay), then
// notify_state.
void set_phase(const state::App& app, RecPhase phase);

// The phase, read under the session lock.
RecPhase current_phase(state::AppState& state);

}  // namespace session
