/*
 * Carries out the "window." and "dialog." commands of a page. PageCommands::run picks the group by
 * prefix, finds the calling window for the first group, and hands the rest of the name to
 * run_window or run_dialog. Arguments are read through small checked readers that throw BadArgs,
 * which run turns into a rejection, so a handler has to read its arguments before it answers.
 * Window commands are answered before run returns, while dialog commands leave the answer to a
 * callback. The returned flag tells the caller whether the name was known, not whether the command
 * succeeded.
 */
#include "shell/linux/page_commands.h"

#include <cmath>

#include <fmt/format.h>

#include "base/json_util.h"
#include "shell/linux/window_warm_up.h"

namespace shell::gtk {
namespace {

using nlohmann::json;

// Thrown by the argument readers and caught only in run, which puts the command's name in front of
// the message.
struct BadArgs {
  std::string message;
};

// A missing key and an explicit null both give the fallback; any other type throws, so the number
// 5 is never turned into "5".
std::string text_arg(const json& args, const char* key, const std::string& fallback = {}) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_string()) throw BadArgs{fmt::format("`{}` must be a string", key)};
  return it->get<std::string>();
}

bool bool_arg(const json& args, const char* key, bool fallback = false) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) throw BadArgs{fmt::format("`{}` must be a boolean", key)};
  return it->get<bool>();
}

// Has no fallback, unlike the text and boolean readers: a missing key or a null is an error here,
// so a position or size is never made up.
double number_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) throw BadArgs{fmt::format("`{}` must be a number", key)};
  return it->get<double>();
}

// No filters, or null, gives an empty list. A wrong outer shape throws, and a filter without a
// name gets an empty one.
std::vector<FileFilter> filters_arg(const json& args) {
  std::vector<FileFilter> out;
  auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return out;
  if (!it->is_array()) throw BadArgs{"`filters` must be a list"};
  for (const auto& f : *it) {
    if (!f.is_object()) throw BadArgs{"a filter must be an object"};
    FileFilter filter;
    filter.name = text_arg(f, "name");
    // Lenient inside a filter: a missing or non-array list leaves the extensions empty, and
    // entries that are not strings are skipped, so ["png", 3] gives just "png".
    if (auto e = f.find("extensions"); e != f.end() && e->is_array())
      for (const auto& ext : *e)
        if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
    out.push_back(std::move(filter));
  }
  return out;
}

json size_json(double w, double h) { return {{"width", w}, {"height", h}}; }
json point_json(double x, double y) { return {{"x", x}, {"y", y}}; }

// GDK reports monitor geometry in logical pixels, and the page gets it multiplied by the scale: a
// 1920x1080 area at scale 2 is reported as 3840x2160. A null monitor becomes JSON null, so callers
// may pass on what GDK returned without a check.
json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  int scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return {{"name", model ? json(model) : json(nullptr)},
          {"position", point_json(r.x * scale, r.y * scale)},
          {"size", size_json(r.width * scale, r.height * scale)},
          {"scaleFactor", scale}};
}

// A window that is not realized has no GdkWindow; it then counts as having no state flags, so the
// queries built on this answer false.
GdkWindowState window_state(WebWindow& w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.window));
  return g ? gdk_window_get_state(g) : GdkWindowState(0);
}

// Does nothing for a window that is not resizable; the page's call still resolves, as the caller
// answers in either case.
void toggle_maximize(WebWindow& w) {
  if (!w.resizable) return;
  if (gtk_window_is_maximized(w.window))
    gtk_window_unmaximize(w.window);
  else
    gtk_window_maximize(w.window);
}

}  // namespace

// True means the resolver was used or handed on, rejections included; false means nothing was
// answered and the caller still has to do it. The try block covers argument reading in both
// groups.
bool PageCommands::run(const std::string& label, const std::string& command, const json& args,
                       IpcResolver resolver) {
  try {
    // rfind with position 0 matches only at the start, so this is a prefix test. Both prefixes are
    // seven characters long, hence substr(7): "window.show" becomes "show".
    if (command.rfind("window.", 0) == 0) {
      WebWindow* w = windows_.find(label);
      if (!w) {
        resolver.reject("window not found: " + label);
        return true;
      }
      return run_window(*w, command.substr(7), args, resolver);
    }
    if (command.rfind("dialog.", 0) == 0) return run_dialog(label, command.substr(7), args, resolver);
  } catch (const BadArgs& e) {
    resolver.reject(fmt::format("invalid args for command {}: {}", command, e.message));
    return true;
  }
  return false;
}

// An unknown name must fall through to the last branch without touching the resolver, because run
// passes that false on as "not answered". A new command needs to answer exactly once on its path.
bool PageCommands::run_window(WebWindow& w, const std::string& name, const json& args,
                              const IpcResolver& resolver) {
  GtkWindow* win = w.window;
  auto answer = [&](const json& value) { resolver.resolve_json(base::dump_json(value)); };
  auto done = [&] { resolver.resolve_null(); };

  // Changes. The call is answered first: closing a window ends its page.
  if (name == "close") {
    done();
    gtk_window_close(win);
  } else if (name == "destroy") {
    done();
    gtk_widget_destroy(GTK_WIDGET(win));
  } else if (name == "hide") {
    end_warm_up(w, false);
    gtk_widget_hide(GTK_WIDGET(win));
    done();
  } else if (name == "show") {
    end_warm_up(w, true);
    // A window made to take the focus on mapping only gets it when presented.
    if (gtk_window_get_focus_on_map(win))
      GtkWindows::present(w);
    else
      gtk_widget_show(GTK_WIDGET(win));
    done();
  } else if (name == "minimize") {
    gtk_window_iconify(win);
    done();
  } else if (name == "set_focus") {
    GtkWindows::present(w);
    done();
  } else if (name == "toggle_maximize" || name == "internal_toggle_maximize") {
    toggle_maximize(w);
    done();
  } else if (name == "start_dragging") {
    GtkWindows::begin_move(w);
    done();
  } else if (name == "listen_events") {
    // The page's bridge: {"number": n, "events": {name: ms since the epoch},
    // "reads": {name: {"fields": [...], "whole": [...]}}}. What is read of an
    // event only spares the page events it would not notice: a malformed
    // entry leaves its event read whole.
    const auto number = number_arg(args, "number");
    const auto events = args.find("events");
    // Written as a negated comparison so that NaN is refused too. Counting starts at 1 because
    // PageListens begins with 0 as its last report and ignores anything not above it.
    if (!(number >= 1) || events == args.end() || !events->is_object()) throw BadArgs{"number and events wanted"};
    std::map<std::string, std::int64_t> since;
    for (const auto& [event, at] : events->items()) {
      if (!at.is_number()) throw BadArgs{"events: a time for each event wanted"};
      // Times arrive as JSON numbers, perhaps with a fraction, and are cut to whole milliseconds:
      // 1500.8 is kept as 1500.
      since.emplace(event, static_cast<std::int64_t>(at.get<double>()));
    }
    PageListens::ReadsByEvent reads;
    if (auto r = args.find("reads"); r != args.end() && r->is_object()) {
      for (const auto& [event, read] : r->items()) {
        // Reads given for an event missing from the events list are ignored, since such an event
        // is not sent to the page anyway.
        if (!read.is_object() || !since.count(event)) continue;
        PageListens::Reads fields;
        // One bad item spoils the whole entry: {"fields": ["a", 1]} is not stored, so the event is
        // compared by nothing and always goes out. Keeping just "a" could hold back a change in
        // the field that was misnamed. A missing list is fine and counts as empty.
        bool well_formed = true;
        for (auto [key, into] : {std::pair{"fields", &fields.fields}, std::pair{"whole", &fields.whole}}) {
          auto list = read.find(key);
          if (list == read.end()) continue;
          if (!list->is_array()) well_formed = false;
          for (const auto& item : *list) {
            if (item.is_string())
              into->push_back(item.get<std::string>());
            else
              well_formed = false;
          }
        }
        if (well_formed) reads.emplace(event, std::move(fields));
      }
    }
    done();
    // The number travels along so that a report overtaken by a later one can be told apart and
    // dropped.
    w.take_listens(static_cast<std::uint64_t>(number), since, std::move(reads));
  } else if (name == "set_status_dot") {
    // {"x", "y", "size", "color", "pulse"} in the window's logical pixels; a
    // call without a size takes the dot away.
    if (auto size = args.find("size"); size == args.end() || size->is_null()) {
      w.dot.reset();
    } else {
      // The look is filled and checked completely before w.dot is touched, so a call with bad
      // arguments leaves the present dot as it was.
      StatusDot::Look look;
      look.x = number_arg(args, "x");
      look.y = number_arg(args, "y");
      look.size = number_arg(args, "size");
      look.pulse = bool_arg(args, "pulse");
      // The size test is negated so that NaN fails it; the upper bound also shuts out infinity,
      // which is why only x and y need isfinite.
      if (!std::isfinite(look.x) || !std::isfinite(look.y) || !(look.size > 0 && look.size <= 64))
        throw BadArgs{"a dot of 1 to 64 pixels inside the window wanted"};
      if (!gdk_rgba_parse(&look.colour, text_arg(args, "color").c_str())) throw BadArgs{"`color` must be a colour"};
      // An existing dot is updated in place; one is created only when the window has none.
      if (w.dot)
        w.dot->set(look);
      else
        w.dot = std::make_unique<StatusDot>(GTK_WIDGET(w.window), look);
    }
    done();
  } else if (name == "set_ignore_cursor_events") {
    GtkWindows::apply_click_through(w, bool_arg(args, "ignore"));
    done();
  } else if (name == "set_position") {
    // Fractions are cut toward zero, so 10.9 moves the window to 10 and -10.9 to -10.
    gtk_window_move(win, static_cast<gint>(number_arg(args, "x")), static_cast<gint>(number_arg(args, "y")));
    done();
  } else if (name == "set_size") {
    GtkWindows::apply_size(w, {number_arg(args, "width"), number_arg(args, "height")});
    done();
  } else if (name == "set_title") {
    gtk_window_set_title(win, text_arg(args, "title").c_str());
    done();
  }
  // Queries.
  else if (name == "title") {
    const char* t = gtk_window_get_title(win);
    // A window without a title gives a null pointer, which the page sees as an empty string.
    answer(t ? t : "");
  } else if (name == "inner_size") {
    gint width = 0, height = 0;
    gtk_window_get_size(win, &width, &height);
    answer(size_json(width, height));
  } else if (name == "outer_size") {
    // Stays all zero when the window has no GdkWindow yet, so the page gets 0 by 0 and not an
    // error.
    GdkRectangle r{0, 0, 0, 0};
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(win))) gdk_window_get_frame_extents(g, &r);
    answer(size_json(r.width, r.height));
  } else if (name == "inner_position") {
    gint x = 0, y = 0;
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(win))) gdk_window_get_origin(g, &x, &y);
    answer(point_json(x, y));
  } else if (name == "outer_position") {
    gint x = 0, y = 0;
    gtk_window_get_position(win, &x, &y);
    answer(point_json(x, y));
  } else if (name == "scale_factor") {
    answer(gtk_widget_get_scale_factor(GTK_WIDGET(win)));
  } else if (name == "is_visible") {
    answer(shown_to_user(w));
  } else if (name == "is_focused") {
    answer(gtk_window_is_active(win) != FALSE);
  } else if (name == "is_maximized") {
    answer(gtk_window_is_maximized(win) != FALSE);
  } else if (name == "is_minimized") {
    answer((window_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0);
  } else if (name == "is_fullscreen") {
    answer((window_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  } else if (name == "is_always_on_top") {
    answer((window_state(w) & GDK_WINDOW_STATE_ABOVE) != 0);
  } else if (name == "is_decorated") {
    answer(gtk_window_get_decorated(win) != FALSE);
  } else if (name == "is_resizable" || name == "is_maximizable") {
    // The same flag guards toggle_maximize, so the answer for maximizing agrees with what that
    // command will do.
    answer(w.resizable);
  } else if (name == "is_closable") {
    answer(gtk_window_get_deletable(win) != FALSE);
  } else if (name == "is_minimizable") {
    answer(true);
  } else if (name == "is_enabled") {
    answer(gtk_widget_get_sensitive(GTK_WIDGET(win)) != FALSE);
  } else if (name == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    answer(dark ? "dark" : "light");
  } else if (name == "get_all_windows") {
    answer(windows_.labels());
  } else if (name == "cursor_position") {
    // The pointer is asked of the seat of this window's display. Its position comes in logical
    // pixels and is multiplied by this window's scale factor: (100, 50) at scale 2 is answered as
    // (200, 100).
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(win))));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(win));
    answer(point_json(x * scale, y * scale));
  } else if (name == "current_monitor") {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(win));
    // Without a GdkWindow there is nothing to place on a monitor, so the answer is null.
    answer(g ? monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(g), g)) : json(nullptr));
  } else if (name == "primary_monitor") {
    answer(monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default())));
  } else if (name == "available_monitors") {
    GdkDisplay* display = gdk_display_get_default();
    json list = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    answer(list);
  } else if (name == "monitor_from_point") {
    GdkDisplay* display = gdk_display_get_default();
    answer(monitor_json(gdk_display_get_monitor_at_point(display, static_cast<int>(number_arg(args, "x")),
                                                         static_cast<int>(number_arg(args, "y")))));
  } else {
    return false;
  }
  return true;
}

// Builds the request, names the calling window as the parent and returns true at once. Each
// callback captures its own copy of the resolver, because the reference passed in ends with run
// while a dialog may be answered later. All arguments are read before the dialog is asked for, so
// bad ones reject the call without showing anything.
bool PageCommands::run_dialog(const std::string& label, const std::string& name, const json& args,
                              const IpcResolver& resolver) {
  if (name == "message") {
    MessageDialog d;
    d.message = text_arg(args, "message");
    d.title = text_arg(args, "title");
    std::string kind = text_arg(args, "kind", "info");
    // Unknown kinds fall back to info and unknown button sets to a single OK, so a misspelt value
    // still shows the message.
    d.kind = kind == "warning" ? MessageKind::warning : kind == "error" ? MessageKind::error : MessageKind::info;
    std::string buttons = text_arg(args, "buttons", "ok");
    d.buttons = buttons == "yesNo"      ? MessageButtons::yes_no
                : buttons == "okCancel" ? MessageButtons::ok_cancel
                                        : MessageButtons::ok;
    d.ok_label = text_arg(args, "okLabel");
    d.cancel_label = text_arg(args, "cancelLabel");
    d.parent = label;
    dialogs_.message(std::move(d), [resolver](bool ok) { resolver.resolve_json(ok ? "true" : "false"); });
  } else if (name == "open") {
    OpenDialog d;
    d.title = text_arg(args, "title");
    d.default_path = text_arg(args, "defaultPath");
    d.directory = bool_arg(args, "directory");
    d.multiple = bool_arg(args, "multiple");
    d.filters = filters_arg(args);
    d.parent = label;
    // Copied out before d is moved into the call; the callback needs it to choose the shape of the
    // answer.
    bool multiple = d.multiple;
    dialogs_.open(std::move(d), [resolver, multiple](std::optional<std::vector<std::string>> paths) {
      // No paths and an empty list both reach the page as null. Otherwise the shape follows the
      // request, not the number of files: with multiple set, one choice is still a list, ["/a"],
      // and without it the plain string "/a".
      if (!paths || paths->empty()) return resolver.resolve_null();
      resolver.resolve_json(base::dump_json(multiple ? json(*paths) : json(paths->front())));
    });
  } else if (name == "save") {
    SaveDialog d;
    d.title = text_arg(args, "title");
    d.default_path = text_arg(args, "defaultPath");
    d.filters = filters_arg(args);
    d.parent = label;
    dialogs_.save(std::move(d), [resolver](std::optional<std::string> path) {
      if (!path) return resolver.resolve_null();
      resolver.resolve_json(base::dump_json(json(*path)));
    });
  } else {
    return false;
  }
  return true;
}

}  // namespace shell::gtk
