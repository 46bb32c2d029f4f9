#pragma once
// Finishing a screenshot: the page's rendered PNG with its action (copy,
// save, pin), display and selection; the screenshot saver that `save` and
// `save_image_copy` share; the pin window and the saved-screenshot card.
//
// The action bodies run on the blocking pool: they write files, decode
// images and wait for the clipboard. Settings are read under their read lock
// only for a copy; no other lock is held while an action runs.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "recorder/monitor_info.h"
#include "shell/window_options.h"
#include "state/app.h"

namespace screenshot {

struct ShotRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const ShotRect&) const = default;
};

// A request header as text: nothing when absent or when any byte is outside
// printable ASCII and tab; otherwise percent-escapes ("%" and two hex digits)
// decoded, the rest copied, and the bytes read as UTF-8 (broken sequences
// replaced).
std::optional<std::string> request_header(const std::map<std::string, std::string>& headers,
                                          const std::string& name);

// "x, y, width, height": the pieces that read as finite decimal numbers, when
// exactly four do; otherwise nothing (a `nan` or `inf` piece makes the whole
// rectangle void).
std::optional<ShotRect> parse_shot_rect(std::string_view text);

// The action body: "pin", "save", anything else copies. Answers the saved
// path for save (and copy with automatic save), else an empty optional; a
// failure is the text in `error`.
struct FinishOutcome {
  std::optional<std::string> saved_path;
  std::optional<std::string> error;
};
FinishOutcome shot_finish_task(const state::App& app, const std::string& action, std::string bytes,
                               const std::string& monitor_id, const std::optional<ShotRect>& rect);

// Saves into the screenshot folder under "截图 %Y-%m-%d %H.%M.%S" (made
// unique): PNG bytes as they are, other images re-encoded as PNG, or JPEG
// (quality 92, alpha dropped) when `shotFormat` is exactly "jpg". Answers the
// new file's path, or the failure in `error`.
std::optional<std::string> save_shot_file(const state::App& app, const std::string& bytes, std::string* error);

// `save_image_copy`: the file read, then save_shot_file.
std::optional<std::string> save_image_copy(const state::App& app, const std::string& path, std::string* error);

// Where and how big a pinned image is, in logical points.
struct PinGeometry {
  double scale = 1;  // S: the display's scale, at least 1
  double width = 0;
  double height = 0;
  double x = 0;  // global
  double y = 0;
};
PinGeometry pin_geometry(std::uint32_t image_width, std::uint32_t image_height, const recorder::MonitorInfo& display,
                         const std::optional<ShotRect>& rect);

// What the pin window is built with (label "pin-{uuid}").
shell::WindowOptions pin_window_options(const std::string& path, std::uint32_t width, std::uint32_t height,
                                        const PinGeometry& geometry);

// Opens the pin window; one that cannot be built is dropped silently.
void open_pin_window(const state::App& app, const std::string& path, std::uint32_t width, std::uint32_t height,
                     const recorder::MonitorInfo& display, const std::optional<ShotRect>& rect);

// The card after a saved screenshot (label `toast`), on `display`.
shell::WindowOptions shot_card_options(const std::string& saved_path, const recorder::MonitorInfo& display);

}  // namespace screenshot
