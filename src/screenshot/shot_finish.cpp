/*
 * Carries out what the user chose for a finished shot: pin it, save it or copy it.
 * shot_finish_task picks the branch by action and returns a FinishOutcome holding an error text, a
 * saved path, both empty, but not both set. Pinning writes a PNG under the data folder and opens a
 * window sized by pin_geometry; saving goes through save_shot_file, which converts the bytes to
 * the format in the settings, and then shows a card. request_header and parse_shot_rect turn
 * request text into the values such a task needs.
 */
#include "screenshot/shot_finish.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <ctime>
#include <system_error>

#include "base/file_names.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "recorder/display_list.h"
#include "screenshot/clipboard_copy.h"
#include "screenshot/file_errors.h"
#include "screenshot/image_codec.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "ui/toast_window.h"
#include "ui/window_level.h"
#include "ui/window_url.h"

namespace screenshot {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim(std::string_view s) {
  const char* space = " \t\r\n\f\v";
  const auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// Reads the whole piece or nothing: "12px" fails because from_chars stops early. from_chars takes
// no leading plus, so one is removed first. It does accept "inf" and "nan", which is why
// parse_shot_rect tests for finite values.
std::optional<double> read_number(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// The time is written with dots, not colons, because the result becomes part of a file name.
std::string local_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
  return std::string(text, n);
}

std::string path_text(const std::filesystem::path& p) { return base::replace_invalid_utf8(p.string()); }

// Returns the error text, or nothing on success. The file is written before its header is read, as
// the window is given the path and not the bytes.
std::optional<std::string> pin_image(const state::App& app, std::string bytes, const std::string& monitor_id,
                                     const std::optional<ShotRect>& rect) {
  const std::filesystem::path folder = app.state().data_dir / "pins";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return describe_fs_error("无法创建钉图文件夹", folder, ec);
  const std::filesystem::path file = folder / (base::new_uuid_v4() + ".png");
  std::string error;
  if (!write_file_or_error(file, bytes, true, &error)) return error;
  const std::optional<PngSize> size = png_size(bytes, &error);
  if (!size) return error;  // the pin file stays; the next start-up removes the folder
  // The monitor may have gone since the shot was taken, so the display under the cursor stands in
  // for an unknown id.
  std::optional<recorder::MonitorInfo> display = recorder::find_display(app, monitor_id);
  if (!display) display = recorder::display_under_cursor(app);
  if (!display) return std::string("找不到显示器");
  open_pin_window(app, path_text(file), size->width, size->height, *display, rect);
  return std::nullopt;
}

// Closes the current toast first because the card uses the same window label. Without a display or
// a shell it returns quietly; the file is already saved and the outcome stays a success.
void show_saved_card(const state::App& app, const std::string& saved_path) {
  ui::close_toast_window(app);
  std::optional<recorder::MonitorInfo> display = recorder::display_under_cursor(app);
  shell::Shell* desktop = app.shell();
  if (!display || !desktop) return;
  const shell::WindowOptions options = shot_card_options(saved_path, *display);
  shell::Windows& windows = desktop->windows();
  if (!windows.create(options)) return;
  (void)windows.set_size(options.label, *options.size);
  (void)windows.set_position(options.label, *options.position);
  ui::configure_overlay_window(app, options.label, ui::floating_window_level);
  ui::order_front(app, options.label);
}

}  // namespace

// Gives the header's percent-decoded text, or nothing when it is absent or holds raw bytes outside
// tab and printable ASCII. The name must match the map's key exactly, case included. Text beyond
// ASCII has to arrive percent-encoded.
std::optional<std::string> request_header(const std::map<std::string, std::string>& headers,
                                          const std::string& name) {
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  const std::string& raw = it->second;
  for (char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (!(b == '\t' || (b >= 0x20 && b <= 0x7e))) return std::nullopt;
  }
  std::string decoded;
  decoded.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Needs two hex digits after the sign: "%2C" gives 2 × 16 + 12 = 44, a comma. A sign without
    // them is kept as it stands, so "100%" comes through unchanged. A plus is not turned into a
    // space.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      const int hi = hex_value(raw[i + 1]), lo = hex_value(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        decoded.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    decoded.push_back(raw[i]);
  }
  // Decoding can produce arbitrary bytes, so invalid UTF-8 is replaced only after all escapes are
  // joined; a character's bytes may span several of them.
  return base::replace_invalid_utf8(decoded);
}

// Pieces that are not numbers are skipped, not refused, and only the count of numbers read must be
// four: "10, 20, 300, 150" passes, and "10,20,300" gives nothing. An infinite or NaN piece refuses
// the whole text. Negative values pass.
std::optional<ShotRect> parse_shot_rect(std::string_view text) {
  std::vector<double> numbers;
  bool non_finite = false;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view piece = trim(text.substr(0, comma));
    if (std::optional<double> n = read_number(piece)) {
      if (!std::isfinite(*n)) non_finite = true;
      numbers.push_back(*n);
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (non_finite || numbers.size() != 4) return std::nullopt;
  return ShotRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::optional<std::string> save_shot_file(const state::App& app, const std::string& bytes, std::string* error) {
  // Copies the settings, so their read guard is released before the slow file work and folder and
  // format come from the same snapshot.
  const state::Settings settings = *app.state().user_settings.read();
  const std::filesystem::path folder =
      settings.shot_dir.empty() ? state::default_shot_dir() : std::filesystem::path(settings.shot_dir);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    if (error) *error = fmt::format("无法创建截图文件夹 {}：{}", path_text(folder), ec.message());
    return std::nullopt;
  }
  const std::string stem = base::sanitize_file_name("截图 " + local_stamp());
  // Every setting other than "jpg" means PNG.
  const bool jpeg = settings.shot_format == "jpg";

  // What goes into the file: PNG bytes as they came; anything else is
  // decoded (bounded) and encoded afresh, so the name never lies.
  std::string encoded;
  const std::string* content = &bytes;
  std::string why;
  // For "jpg" even a JPEG input is decoded and encoded again; PNG input with a PNG setting is
  // written byte for byte. `content` points at whichever buffer applies, which spares a copy of
  // the input.
  if (jpeg || sniff_format(bytes) != ImageFormat::png) {
    std::optional<DecodedImage> image = decode_image(bytes, std::nullopt, &why);
    std::optional<std::string> out;
    if (image) out = jpeg ? image->encode_jpeg_rgb(92, &why) : image->encode_png(&why);
    if (!out) {
      if (error) *error = why;
      return std::nullopt;
    }
    encoded = std::move(*out);
    content = &encoded;
  }

  std::optional<std::filesystem::path> path = base::reserve_output_path(folder, stem, jpeg ? "jpg" : "png", &why);
  if (!path) {
    if (error) *error = why;
    return std::nullopt;
  }
  if (!write_file_or_error(*path, *content, false, &why)) {
    // Gives up the reserved path, so a failed write leaves no partial file behind. The removal's
    // own error is ignored in favour of the write error in `why`.
    std::filesystem::remove(*path, ec);
    if (error) *error = why;
    return std::nullopt;
  }
  return path_text(*path);
}

// Goes through the same conversion as a fresh shot, so the copy follows the format setting and not
// the source file's format.
std::optional<std::string> save_image_copy(const state::App& app, const std::string& path, std::string* error) {
  std::optional<std::string> bytes = read_file_or_error(path, error);
  if (!bytes) return std::nullopt;
  return save_shot_file(app, *bytes, error);
}

// An action other than "pin" or "save" is treated as a copy. A copy without automatic save
// succeeds with neither an error nor a path.
FinishOutcome shot_finish_task(const state::App& app, const std::string& action, std::string bytes,
                               const std::string& monitor_id, const std::optional<ShotRect>& rect) {
  FinishOutcome outcome;
  if (action == "pin") {
    outcome.error = pin_image(app, std::move(bytes), monitor_id, rect);
    return outcome;
  }
  std::string error;
  if (action == "save") {
    outcome.saved_path = save_shot_file(app, bytes, &error);
    if (!outcome.saved_path) {
      outcome.error = error;
      return outcome;
    }
    show_saved_card(app, *outcome.saved_path);
    return outcome;
  }
  // Copy. The bytes are kept for the automatic save only when it is on.
  const bool auto_save = app.state().user_settings.read()->shot_auto_save;
  // Must come before the copy, which moves `bytes` away. The setting is read once, so a change
  // during the copy cannot lead to saving an empty `kept`.
  std::string kept = auto_save ? bytes : std::string();
  // A failed copy skips the automatic save.
  if (std::optional<std::string> failed = copy_png_to_clipboard(app, std::move(bytes))) {
    outcome.error = std::move(failed);
    return outcome;
  }
  if (!auto_save) return outcome;
  // A failure here is reported although the image is already on the clipboard.
  outcome.saved_path = save_shot_file(app, kept, &error);
  if (!outcome.saved_path) outcome.error = error;
  return outcome;
}

// Converts pixels to points and shrinks the pin to fit 80% of the display, keeping its proportions
// and never enlarging. A 2880×1800 image at scale 2 is 1440×900 points; on a 1440×900 display both
// factors are 0.8, so the pin is 1152×720, centred 144 and 90 points in from the display's origin.
PinGeometry pin_geometry(std::uint32_t image_width, std::uint32_t image_height, const recorder::MonitorInfo& display,
                         const std::optional<ShotRect>& rect) {
  PinGeometry g;
  // NaN needs its own test because std::max would return it here. Scales below 1 count as 1.
  g.scale = std::isnan(display.scale) ? 1.0 : std::max(display.scale, 1.0);
  const double point_w = image_width / g.scale, point_h = image_height / g.scale;
  const double by_width = 0.8 * display.width / point_w;
  const double by_height = 0.8 * display.height / point_h;
  // A zero-sized image on a zero-sized display gives 0/0. Comparisons with NaN are false, so
  // std::min would depend on argument order; a NaN factor is therefore left out and the other one
  // decides.
  double f = std::isnan(by_height) ? std::min(1.0, by_width) : std::min({1.0, by_width, by_height});
  if (std::isnan(by_width)) f = std::isnan(by_height) ? 1.0 : std::min(1.0, by_height);
  if (std::isnan(f)) f = 1;
  g.width = point_w * f;
  g.height = point_h * f;
  if (rect) {
    // The rect is relative to the display's origin. Only its corner is used; the size still comes
    // from the image.
    g.x = display.x + rect->x;
    g.y = display.y + rect->y;
  } else {
    g.x = display.x + (display.width - g.width) / 2;
    g.y = display.y + (display.height - g.height) / 2;
  }
  return g;
}

shell::WindowOptions pin_window_options(const std::string& path, std::uint32_t width, std::uint32_t height,
                                        const PinGeometry& g) {
  shell::WindowOptions o;
  // A fresh label per pin lets several pins be open at once.
  o.label = "pin-" + base::new_uuid_v4();
  // The path is percent-encoded so that an "&" or "=" in it cannot be read as another parameter.
  // Width and height are the image's pixels, not the window's points.
  o.url = ui::window_url("pin", fmt::format("&path={}&w={}&h={}&scale={}", ui::percent_encode(path), width, height,
                                            g.scale));
  o.title = "Ombrel - 钉图";
  o.size = shell::Size{g.width, g.height};
  o.position = shell::Point{g.x, g.y};
  o.decorations = false;
  o.resizable = false;
  o.transparent = true;
  o.visible = false;
  o.focus = true;
  ui::apply_window_level(o, ui::floating_window_level);
  return o;
}

void open_pin_window(const state::App& app, const std::string& path, std::uint32_t width, std::uint32_t height,
                     const recorder::MonitorInfo& display, const std::optional<ShotRect>& rect) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  const shell::WindowOptions o = pin_window_options(path, width, height, pin_geometry(width, height, display, rect));
  shell::Windows& windows = desktop->windows();
  // The window is created hidden, then placed and given its level, and shown last, so it does not
  // appear at a wrong spot or level first.
  if (!windows.create(o)) return;
  (void)windows.set_size(o.label, *o.size);
  (void)windows.set_position(o.label, *o.position);
  ui::configure_overlay_window(app, o.label, ui::floating_window_level);
  (void)windows.show(o.label);
  (void)windows.focus(o.label);
}

shell::WindowOptions shot_card_options(const std::string& saved_path, const recorder::MonitorInfo& display) {
  shell::WindowOptions o;
  o.label = ui::toast_window_label;
  o.url = ui::window_url("toast", "&shot=" + ui::percent_encode(saved_path));
  o.title = "Ombrel - 截图已保存";
  o.size = shell::Size{320, 262};
  // Leaves 332 − 320 = 12 points to the right edge and 354 − 262 = 92 below the card. On a
  // 1440×900 display at the origin it sits at 1108, 546. The offsets include the card's size, so
  // they must change along with it.
  o.position = shell::Point{display.x + display.width - 332, display.y + display.height - 354};
  o.decorations = false;
  o.resizable = false;
  o.transparent = true;
  o.visible = false;
  o.focus = false;
  ui::apply_window_level(o, ui::floating_window_level);
  return o;
}

}  // namespace screenshot
