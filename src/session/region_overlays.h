#pragma once
// The region-selection overlays: one window per display ("overlay-N"), made
// ahead of time with its page loaded and kept hidden between selections, so
// a selection only has to tell the pages and let them show themselves.
//
// A selection is handed to the pages as a request (`overlay://open`, and the
// command overlay_request for a page that has just loaded): a new request
// number makes a page start afresh. A page shows its own window once it has
// painted the new selection state (without a compositor, once the display's
// frozen image is in place), so a window never shows what an earlier
// selection left, nor a black page.
//
// Any thread, with no lock of AppState held; window work goes through the
// shell to the main thread, and the overlays are made or re-made there only.
// The display listing may run the capture helper on the calling thread.
#include <memory>
#include <string_view>

#include "commands/command_body.h"
#include "state/app.h"

namespace session {

// Makes a hidden overlay for every display that has none, re-making those
// whose display moved, changed size or went away. Cheap when all are there.
void prepare_region_overlays(const state::App& app);

// The same, later: lists the displays on the blocking pool, then makes the
// windows on the main thread, without waiting for either.
void prepare_region_overlays_soon(const std::shared_ptr<state::App>& app);

// Opens a selection in `mode` ("region", "fullscreen", "window"; passed on
// unchecked), with `preset` ("{display id}|x,y,w,h", or empty): prepares the
// overlays and sends each page its request; the overlay on the display under
// the pointer takes the focus.
void open_region_overlays(const state::App& app, std::string_view mode, std::string_view preset = {});

// Hides every overlay and tells its page that the selection is over.
void close_region_overlays(const state::App& app);

// Destroys every overlay, for a recording that starts: pages waiting hidden
// would still take their share of every recording-state event. The overlays
// are made again when the session next turns idle.
void destroy_region_overlays(const state::App& app);

// Posts the making of the overlays, after a recording's end, when they went
// with its start (any thread; needs the installed application).
void remake_region_overlays_if_pending(bool pending);

// The request for the overlay `label` as its page reads it:
// {"selection", "mode", "preset" (string or null), "focus"}; null when no
// selection is open.
nlohmann::json overlay_request_json(const state::App& app, std::string_view label);

// The command overlay_request: the calling overlay's request (main thread).
shell::IpcAnswer overlay_request_command(const commands::CommandContext& ctx);

}  // namespace session
