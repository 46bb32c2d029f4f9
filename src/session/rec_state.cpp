/*
 * Copies the live session into a plain value under its lock, turns that into JSON and sends it to
 * the pages. A phase change runs the whole path: update the session, snapshot, emit, refresh the
 * tray, then post any overlay remake that was waiting for idle.
 */
#include "session/rec_state.h"

#include <utility>

#include "base/json_util.h"
#include "session/region_overlays.h"
#include "ui/window_events.h"

namespace session {

nlohmann::ordered_json rec_state_json(const RecState& state) {
  // ordered_json keeps insertion order, so the order of these assignments is the key order of the
  // text.
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["phase"] = rec_phase_text(state.phase);
  value["duration"] = state.duration;
  value["paused"] = state.paused;
  value["micLevel"] = base::f32_value(state.mic_level);
  value["systemLevel"] = base::f32_value(state.system_level);
  value["microphone"] = state.microphone;
  value["systemAudio"] = state.system_audio;
  return value;
}

std::string serialize_rec_state(const RecState& state) { return base::dump_json(rec_state_json(state)); }

RecState rec_state_snapshot(state::AppState& state) {
  auto session = state.session.lock();
  RecState snapshot;
  snapshot.phase = session->phase;
  snapshot.duration = session->duration;
  snapshot.paused = session->paused;
  snapshot.mic_level = session->mic_level;
  snapshot.system_level = session->system_level;
  if (session->session_record) {
    snapshot.microphone = session->session_record->request.microphone;
    snapshot.system_audio = session->session_record->request.system_audio;
  }
  return snapshot;
}

bool emit_rec_state(const state::App& app, const RecState& snapshot) {
  return ui::emit_to_windows(app, "rec://state", serialize_rec_state(snapshot)).ok();
}

void notify_state(const state::App& app) {
  (void)emit_rec_state(app, rec_state_snapshot(app.state()));
  app.refresh_tray();
}

void set_phase(const state::App& app, RecPhase phase) {
  bool remake_overlays = false;
  {
    // The inner scope drops the lock before notify_state, whose snapshot takes the same lock
    // again.
    auto session = app.state().session.lock();
    session->phase = phase;
    if (phase == RecPhase::idle) {
      session->duration = 0;
      session->mic_level = 0;
      session->system_level = 0;
      session->paused = false;
      // Read and cleared in one step under the lock, so a second change to idle does not post the
      // same remake again.
      remake_overlays = std::exchange(session->overlays_remake_pending, false);
    }
  }
  notify_state(app);
  remake_region_overlays_if_pending(remake_overlays);
}

RecPhase current_phase(state::AppState& state) { return state.session.lock()->phase; }

}  // namespace session
