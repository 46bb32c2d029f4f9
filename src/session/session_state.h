#pragma once
// The one recording session: its phase machine and what a started recording
// remembers. SessionState lives in AppState behind the session mutex; every
// field is read and written only under that mutex. Plain data otherwise.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "recorder/monitor_info.h"
#include "recorder/recorder_control.h"
#include "session/begin_request.h"

namespace session {

// The phase of the session. The numeric order matters: a phase beyond
// selecting is "busy".
enum class RecPhase : std::uint8_t {
  idle = 0,
  selecting = 1,
  starting = 2,
  recording = 3,
  paused = 4,
  finalizing = 5,
};

// The phase's JSON text ("idle" … "finalizing").
constexpr std::string_view rec_phase_text(RecPhase phase) {
  switch (phase) {
    case RecPhase::idle: return "idle";
    case RecPhase::selecting: return "selecting";
    case RecPhase::starting: return "starting";
    case RecPhase::recording: return "recording";
    case RecPhase::paused: return "paused";
    case RecPhase::finalizing: return "finalizing";
  }
  return "idle";
}

// Starting, recording, paused or finalizing.
constexpr bool is_busy(RecPhase phase) { return phase > RecPhase::selecting; }

// What a started recording remembers: the request as received, the new
// recording's id (also the raw movie's file stem) and the recorded display.
struct SessionRecord {
  BeginRequest request;
  std::string recording_id;
  recorder::MonitorInfo monitor;
};

// An open region selection, as its overlay pages are told it.
struct OverlayRequest {
  std::uint64_t selection = 0;  // counts the selections opened; a page starts afresh for a new one
  std::string mode;             // "region", "fullscreen" or "window"
  std::string preset;           // "{display id}|x,y,w,h" or empty
  std::string focus_label;      // the overlay that takes the keyboard focus, or empty
};

struct SessionState {
  std::optional<SessionRecord> session_record;  // present from the committed start to the session's end
  bool restart_requested = false;
  // A quit asked for a stop while the session was starting and no control
  // object existed yet. The session code sends `stop` as soon as it stores
  // the control object, and clears the flag whenever a session is committed
  // or ends.
  bool stop_requested = false;
  std::unique_ptr<recorder::RecorderControl> control;  // the running record child, when there is one
  double duration = 0;      // recorded seconds as last reported
  float mic_level = 0;      // 0 … 1
  float system_level = 0;   // 0 … 1
  bool paused = false;
  RecPhase phase = RecPhase::idle;

  // The selection overlays, made ahead of time and kept hidden between
  // selections: label → the display geometry each was made for.
  std::map<std::string, std::string> overlay_windows;
  std::optional<OverlayRequest> overlay_request;  // while a selection is open
  std::uint64_t selections = 0;
  // When the overlays last went from shown to hidden: what they covered
  // repaints itself only some moments later without a compositor.
  std::chrono::steady_clock::time_point overlays_hidden_at{};
  // The overlays went with a started recording; they are made again once
  // the session is idle.
  bool overlays_remake_pending = false;
};

}  // namespace session
