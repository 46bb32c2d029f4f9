// Figures of the screenshot path, each beside a reference in the same run:
//   - trigger → every screenshot window mapped, its page loaded and a frame
//     painted (begin_screenshot as a shortcut calls it, real helper, real
//     windows), beside `qelvar-capture screenshot` alone (process start to
//     exit) — the goal is 250 ms at 1080p for the whole path;
//   - the clipboard write of a 3840×2160 PNG (validation on a worker, the
//     offer on the main thread), beside `xclip -i` taking the same file, and
//     the paste of it back (`xclip -o`) from each.
// Medians of several runs.
//
//   bench_screenshot      (needs a display; bench/run provides one)
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "base/child_process.h"
#include "recorder/display_geometry.h"
#include "recorder/display_list.h"
#include "recorder/helper_path.h"
#include "recorder/shell_monitor_source.h"
#include "screenshot/clipboard_copy.h"
#include "screenshot/shot_capture.h"
#include "shell/main_thread.h"
#include "shell/shell.h"
#include "state/app_state.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

double time_process(const std::vector<std::string>& argv) {
  const auto t = Clock::now();
  auto done = base::run_process(argv);
  return done && done->status.success() ? ms_since(t) : -1;
}

// The screenshot windows as GTK has them (main thread only).
struct ShotWindows {
  int count = 0;
  int mapped = 0;
  int loaded = 0;
};

ShotWindows look_at_shot_windows() {
  ShotWindows seen;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    const char* title = gtk_window_get_title(w);
    if (!title || std::string(title) != "Ombrel - 截图") continue;
    ++seen.count;
    if (gtk_widget_get_mapped(GTK_WIDGET(w))) ++seen.mapped;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
    if (child && WEBKIT_IS_WEB_VIEW(child) && !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(child)) &&
        webkit_web_view_get_estimated_load_progress(WEBKIT_WEB_VIEW(child)) >= 1.0)
      ++seen.loaded;
  }
  g_list_free(all);
  return seen;
}

// Runs the loop until `done` holds or the time is up; false on time-out.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > until) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!done()) std::this_thread::sleep_for(200us);
  }
  return true;
}

// One frame after now: true once every toplevel's frame clock has painted.
bool pump_one_frame(std::chrono::milliseconds timeout) {
  struct Wait {
    int left = 0;
  };
  auto* wait = new Wait;
  std::vector<std::pair<GdkFrameClock*, gulong>> handlers;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
    if (!title || std::string(title) != "Ombrel - 截图") continue;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(l->data));
    if (!clock) continue;
    ++wait->left;
    gulong id = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                   --static_cast<Wait*>(data)->left;
                                 }),
                                 wait);
    handlers.emplace_back(clock, id);
    gtk_widget_queue_draw(GTK_WIDGET(l->data));
  }
  g_list_free(all);
  // Each window counts once, however many frames it paints.
  const int windows = wait->left;
  const bool ok = pump_until([&] { return wait->left <= 0 || windows == 0; }, timeout);
  for (auto& [clock, id] : handlers) g_signal_handler_disconnect(clock, id);
  delete wait;
  return ok;
}

std::string random_4k_png() {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3840, 2160);
  const int stride = gdk_pixbuf_get_rowstride(p);
  guchar* px = gdk_pixbuf_get_pixels(p);
  std::mt19937 rng(7);
  // A screen-like picture: flat areas with some noise, so the PNG is of a
  // realistic size (a few MB) rather than all noise or all flat.
  for (int y = 0; y < 2160; ++y)
    for (int x = 0; x < 3840; ++x) {
      guchar* d = px + y * stride + x * 4;
      const bool busy = ((x / 64) + (y / 48)) % 5 == 0;
      d[0] = busy ? guchar(rng()) : guchar(x / 15);
      d[1] = busy ? guchar(rng()) : guchar(y / 9);
      d[2] = guchar(200);
      d[3] = 255;
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(p, &buffer, &size, "png", nullptr, nullptr);
  std::string out(buffer, size);
  g_free(buffer);
  g_object_unref(p);
  return out;
}

}  // namespace

int main() {
  const fs::path work = fs::temp_directory_path() / ("bench-screenshot-" + std::to_string(getpid()));
  fs::create_directories(work);
  shell::ShellOptions options;
  options.app_id = "com.qelvar.screenshot.bench";
  options.program_name = "qelvar-bench";
  auto made = shell::create_shell(options);
  if (!made) {
    std::fprintf(stderr, "bench_screenshot: no desktop: %s\n", made.error().c_str());
    return 1;
  }
  std::unique_ptr<shell::Shell> desktop = std::move(made).value();
  recorder::install_monitor_source(std::make_shared<recorder::ShellMonitorSource>(desktop->monitors()));
  auto state = std::make_shared<state::AppState>(work / "settings.json", work / "data", state::default_settings(),
                                                 std::vector<library::RecordingItem>{});
  auto app = std::make_shared<state::App>(state, desktop.get());
  state::install_app(app);

  // Warm-up, as start-up does: the display caches filled once.
  bool warmed = false;
  std::thread([&] {
    (void)recorder::list_displays(*app);
    shell::run_on_main([&] { warmed = true; });
  }).detach();
  pump_until([&] { return warmed; }, 10s);

  const std::string helper = recorder::helper_path().string();
  const int runs = 9;
  // Two rounds: no other window (every session starts its web process), and
  // with the main window built and hidden, as the program keeps it once it
  // has been opened (the screenshot windows then share its web process).
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      shell::WindowOptions main_window;
      main_window.label = "main";
      main_window.url = "index.html?view=main";
      main_window.title = "Ombrel";
      main_window.visible = false;
      bool built = false;
      std::thread([&] {
        (void)desktop->windows().create(main_window);
        shell::run_on_main([&] { built = true; });
      }).detach();
      pump_until([&] { return built; }, 10s);
      pump_until([] { return false; }, 1500ms);  // its page loads
    }
    std::vector<double> helper_alone, to_mapped, to_loaded, to_painted;
    for (int i = 0; i < runs; ++i) {
      helper_alone.push_back(
          time_process({helper, "screenshot", (work / ("alone-" + std::to_string(round * runs + i))).string()}));

      const auto t = Clock::now();
      screenshot::begin_screenshot(app, 0, "");
      const std::size_t displays = state->display_cache.lock()->size();
      auto all = [&](int ShotWindows::*field) {
        return [&, field] {
          const ShotWindows w = look_at_shot_windows();
          return w.count == int(displays) && w.*field == int(displays);
        };
      };
      if (!pump_until(all(&ShotWindows::mapped), 10s)) {
        std::fprintf(stderr, "bench_screenshot: the screenshot windows did not map\n");
        return 1;
      }
      to_mapped.push_back(ms_since(t));
      pump_until(all(&ShotWindows::loaded), 10s);
      to_loaded.push_back(ms_since(t));
      pump_one_frame(2s);
      to_painted.push_back(ms_since(t));
      screenshot::end_screenshot(*app);
      pump_until([] { return look_at_shot_windows().count == 0; }, 5s);
      pump_until([] { return false; }, 200ms);  // let the closed views go
    }

    const std::size_t displays = state->display_cache.lock()->size();
    std::printf("screenshot, %zu display(s), %s, median of %d:\n", displays,
                round == 0 ? "no other window" : "main window kept hidden", runs);
    std::printf("  qelvar-capture screenshot alone      %7.1f ms   (reference)\n", median(helper_alone));
    std::printf("  trigger -> every shot window mapped  %7.1f ms   (%.2f x the helper)\n", median(to_mapped),
                median(to_mapped) / median(helper_alone));
    std::printf("  trigger -> every page loaded         %7.1f ms\n", median(to_loaded));
    std::printf("  trigger -> a frame painted           %7.1f ms   (goal at 1080p: 250 ms)\n", median(to_painted));
    std::fflush(stdout);
  }

  // The clipboard: a 4K PNG from a worker, as finishing does.
  const std::string png = random_4k_png();
  const fs::path png_file = work / "4k.png";
  {
    std::FILE* f = std::fopen(png_file.c_str(), "wb");
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
  std::vector<double> ours, ours_paste, xclip_in, xclip_paste;
  for (int i = 0; i < 5; ++i) {
    double elapsed = -1;
    bool done = false;
    std::thread([&] {
      const auto t = Clock::now();
      const auto failed = screenshot::copy_png_to_clipboard(*app, png);
      const double ms = failed ? -1 : ms_since(t);
      shell::run_on_main([&, ms] {
        elapsed = ms;
        done = true;
      });
    }).detach();
    pump_until([&] { return done; }, 10s);
    ours.push_back(elapsed);
    // The paste is served by our main loop, so it runs while we pump.
    auto paste = std::async(std::launch::async, [] {
      return time_process({"sh", "-c", "xclip -selection clipboard -t image/png -o > /dev/null"});
    });
    pump_until([&] { return paste.wait_for(0s) == std::future_status::ready; }, 20s);
    ours_paste.push_back(paste.get());

    // xclip stays behind to serve the selection: its outputs must not hold our pipes.
    xclip_in.push_back(time_process(
        {"sh", "-c", "xclip -selection clipboard -t image/png -i \"$0\" > /dev/null 2>&1", png_file.string()}));
    xclip_paste.push_back(time_process({"sh", "-c", "xclip -selection clipboard -t image/png -o > /dev/null"}));
  }
  std::printf("clipboard, 3840x2160 PNG of %.1f MB, median of 5:\n", png.size() / 1e6);
  std::printf("  copy_png_to_clipboard (check + offer) %7.1f ms   xclip -i %7.1f ms   (%.2f x)\n", median(ours),
              median(xclip_in), median(ours) / median(xclip_in));
  std::printf("  paste back (xclip -o) from us         %7.1f ms   from xclip %7.1f ms\n", median(ours_paste),
              median(xclip_paste));

  state::install_app(nullptr);
  recorder::install_monitor_source(nullptr);
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
