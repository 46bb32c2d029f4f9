#pragma once
// An event on its way from the core to a page.
//
// The shell never builds script text from an event: it calls one constant
// function body in the page (`page_event_dispatch_body`) and hands the name
// and the payload to it as two string arguments; the page parses the payload
// with JSON.parse. Pure; any thread.
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell {

struct PageEvent {
  std::string name;     // e.g. "rec://state"
  std::string payload;  // one JSON value as text, valid UTF-8
};

// Arguments: `name` and `payload` (strings). The bridge object is installed
// into every page at document start; pages that lack it ignore the call.
inline constexpr std::string_view page_event_dispatch_body =
    "const bridge = window.__qelvarShell;\n"
    "if (bridge) bridge.dispatch(name, payload);";

// Checks and prepares an event. The name must be 1 to 256 bytes of valid UTF-8
// without control characters. The payload must hold one JSON value (an empty
// text stands for null); broken UTF-8 inside it is replaced by U+FFFD, so that
// a window title or a file name from outside cannot lose the whole event.
Result<PageEvent> make_page_event(std::string_view name, std::string_view payload_json);

}  // namespace shell
