/*
 * Asks the PulseAudio server for its default source and its sources, or only whether it answers.
 * The connection object owns a main loop that the calling thread iterates, so the query callbacks
 * can fill that thread's local variables without a lock. One deadline, fixed before connecting,
 * covers the handshake and both queries together. When either query fails, the listing comes back
 * without sources but still says that the server answered.
 */
#include "audio/pulse_sources.h"

#include <pulse/pulseaudio.h>

#include <memory>

#include "util/utf8.h"

namespace audio {
namespace {

using Clock = std::chrono::steady_clock;

struct MainloopDeleter {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextDeleter {
  void operator()(pa_context* c) const {
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct OperationDeleter {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};

// One connection with its own main loop, iterated by hand up to a deadline.
class PulseConnection {
 public:
  explicit PulseConnection(std::chrono::milliseconds timeout) : deadline_(Clock::now() + timeout) {
    loop_.reset(pa_mainloop_new());
    if (!loop_) return;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "qelvar-capture");
    context_.reset(pa_context_new_with_proplist(pa_mainloop_get_api(loop_.get()), "qelvar-capture", props));
    pa_proplist_free(props);
    if (!context_) return;
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    // The handshake advances as the loop dispatches events, so each pass checks the state and then
    // runs one round. A failed context or a passed deadline leaves ready_ false.
    while (true) {
      const pa_context_state_t state = pa_context_get_state(context_.get());
      if (state == PA_CONTEXT_READY) {
        ready_ = true;
        return;
      }
      if (!PA_CONTEXT_IS_GOOD(state) || !iterate()) return;
    }
  }

  bool ready() const { return ready_; }
  pa_context* context() const { return context_.get(); }

  // Runs the loop until the operation is done; false on time-out or failure.
  bool wait(pa_operation* raw) {
    std::unique_ptr<pa_operation, OperationDeleter> op(raw);
    if (!op) return false;
    while (pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get())) || !iterate()) {
        // Once cancelled, the operation no longer calls back, so nothing writes through the data
        // pointer after the caller's locals are gone.
        pa_operation_cancel(op.get());
        return false;
      }
    }
    return pa_operation_get_state(op.get()) == PA_OPERATION_DONE;
  }

 private:
  // One round of the loop, waiting no later than the deadline.
  bool iterate() {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
    // Stops here because the timeout below is in microseconds (1.5 s is 1500000) and a negative
    // one would block without limit.
    if (left.count() <= 0) return false;
    if (pa_mainloop_prepare(loop_.get(), static_cast<int>(left.count())) < 0) return false;
    if (pa_mainloop_poll(loop_.get()) < 0) return false;
    return pa_mainloop_dispatch(loop_.get()) >= 0;
  }

  Clock::time_point deadline_;
  std::unique_ptr<pa_mainloop, MainloopDeleter> loop_;
  // Declared after the loop so that it is disconnected before the loop is freed.
  std::unique_ptr<pa_context, ContextDeleter> context_;
  bool ready_ = false;
};

}  // namespace

SourceListing list_pulse_sources(std::chrono::milliseconds timeout) {
  SourceListing listing;
  PulseConnection connection(timeout);
  if (!connection.ready()) return listing;
  listing.server_answered = true;

  std::string default_source;
  auto on_server = [](pa_context*, const pa_server_info* info, void* data) {
    if (info && info->default_source_name) *static_cast<std::string*>(data) = info->default_source_name;
  };
  if (!connection.wait(pa_context_get_server_info(connection.context(), on_server, &default_source))) return listing;

  std::vector<PulseSource> sources;
  auto on_source = [](pa_context*, const pa_source_info* info, int eol, void* data) {
    // Sources arrive one per call, and the end of the list comes as a call with eol set. A valid
    // monitor_of_sink marks a source that carries a sink's output.
    if (eol != 0 || !info || info->monitor_of_sink != PA_INVALID_INDEX) return;
    PulseSource s;
    s.name = util::sanitize_utf8(info->name ? info->name : "");
    s.description = util::sanitize_utf8(info->description ? info->description : "");
    static_cast<std::vector<PulseSource>*>(data)->push_back(std::move(s));
  };
  if (!connection.wait(pa_context_get_source_info_list(connection.context(), on_source, &sources))) return listing;
  // The listed names were sanitized on arrival, so the default's name must be too, or the two
  // could differ. Without a default name no source is marked.
  for (auto& s : sources) s.is_default = !default_source.empty() && s.name == util::sanitize_utf8(default_source);
  listing.sources = std::move(sources);
  return listing;
}

bool pulse_server_answers(std::chrono::milliseconds timeout) { return PulseConnection(timeout).ready(); }

}  // namespace audio
