#pragma once
// The PulseAudio sources a user can pick as a microphone, and whether a sound
// server answers at all. Each call makes one short-lived connection (no
// autospawn) and gives up after `timeout`. Any thread; nothing is shared.
#include <chrono>
#include <string>
#include <vector>

namespace audio {

struct PulseSource {
  std::string name;         // the source name, e.g. "ci_mic"
  std::string description;  // its human-readable description
  bool is_default = false;  // it is the server's default source
};

struct SourceListing {
  bool server_answered = false;
  std::vector<PulseSource> sources;  // monitors of sinks left out, in the server's order
};

inline constexpr std::chrono::milliseconds kPulseTimeout{1500};

SourceListing list_pulse_sources(std::chrono::milliseconds timeout = kPulseTimeout);

// True when a sound server accepts a connection within `timeout`.
bool pulse_server_answers(std::chrono::milliseconds timeout = kPulseTimeout);

}  // namespace audio
