// The sound module's entry points (see entry/module_loader.h).
#include "audio/pulse_sources.h"
#include "util/json_output.h"

// `mics`: the PulseAudio sources.
extern "C" __attribute__((visibility("default"))) int qelvar_capture_mics_main(int, char**) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& s : audio::list_pulse_sources().sources)
    list.push_back({{"id", s.name}, {"name", s.description}, {"default", s.is_default}});
  util::print_document(list);
  return 0;
}

// Nothing asks the user on this platform: a sound server that answers lets
// us record; without one the microphone cannot be used.
extern "C" __attribute__((visibility("default"))) const char* qelvar_capture_microphone_status() {
  return audio::pulse_server_answers() ? "granted" : "restricted";
}
