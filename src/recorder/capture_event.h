#pragma once
// One event of a running `qelvar-capture record` child, as the main program
// reads it from the child's JSON Lines output. Plain values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace recorder {

// The movie's first frame has arrived (size in pixels).
struct CaptureStarted {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CaptureStarted&) const = default;
};
// Every 0.25 s while recording or paused.
struct CaptureTick {
  double duration = 0;  // recorded seconds, pauses excluded
  bool paused = false;
  float mic_level = 0;     // micLevel, 0 … 1
  float system_level = 0;  // systemLevel, 0 … 1
  bool operator==(const CaptureTick&) const = default;
};
struct CapturePaused {
  bool operator==(const CapturePaused&) const = default;
};
struct CaptureResumed {
  bool operator==(const CaptureResumed&) const = default;
};
struct CaptureWarning {
  std::string code;
  std::string message;
  bool operator==(const CaptureWarning&) const = default;
};
// The movie is finished and closed; the child exits next.
struct CaptureStopped {
  std::string path;
  double duration = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
  std::string codec;
  bool operator==(const CaptureStopped&) const = default;
};
struct CaptureCancelled {
  bool operator==(const CaptureCancelled&) const = default;
};
struct CaptureError {
  std::string code;
  std::string message;
  bool operator==(const CaptureError&) const = default;
};
// Never read from a line: the child's output ended before any final event.
struct CaptureCrashed {
  bool operator==(const CaptureCrashed&) const = default;
};

using CaptureEvent = std::variant<CaptureStarted, CaptureTick, CapturePaused, CaptureResumed, CaptureWarning,
                                  CaptureStopped, CaptureCancelled, CaptureError, CaptureCrashed>;

// Stopped, cancelled and error end a recording; after one of them the reader
// reports no crash.
bool is_final_event(const CaptureEvent& event);

// Reads one event line. Nothing for a line that is not JSON, not an object,
// has no string `event`, or names an event this program does not know. Every
// field is optional and read leniently: a missing key or a value of another
// type gives the field's fallback (empty text, 0, false); an unsigned field
// takes only a non-negative integer written without fraction or exponent
// (kept to its low 32 bits).
std::optional<CaptureEvent> parse_capture_event(std::string_view line);

}  // namespace recorder
