// Figures of the desktop shell, printed beside their targets:
//   - exec → main page loaded: the real `qelvar`, started afresh 5 times,
//     until it logs that the main window's page has loaded (median);
//   - resident memory of the program with one and with three windows (this
//     process and its WebKit processes: RSS summed, and PSS, which counts
//     shared pages once);
//   - IPC round trip: 1,000 sequential calls from a page to a handler that
//     answers at once (median and 95th percentile), beside a fetch of a
//     packaged file as the scheme's own floor;
//   - 20 MB raw bodies up (page → core) and down (core → page).
//
//   bench_shell [PATH_TO_QELVAR]     (needs a display; bench/run provides one)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "shell/linux/gtk_shell.h"

extern char** environ;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct StartTimes {
  double total = -1;        // exec → main page loaded
  double window_page = -1;  // main window built → its page loaded (logged by the shell)
};

// From exec until the program logs its main page as loaded.
StartTimes time_start(const std::string& qelvar) {
  int out[2];
  StartTimes times;
  if (pipe(out) != 0) return times;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(qelvar.c_str()), nullptr};
  pid_t pid = 0;
  auto start = Clock::now();
  if (posix_spawn(&pid, qelvar.c_str(), &actions, nullptr, argv, environ) != 0) return times;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string seen;
  char buf[4096];
  const std::string mark = "window main loaded its page in ";
  while (Clock::now() - start < 30s) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
    if (auto at = seen.find(mark); at != std::string::npos && seen.find('\n', at) != std::string::npos) {
      times.total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      times.window_page = std::atof(seen.c_str() + at + mark.size());
      break;
    }
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  return times;
}

struct Memory {
  double rss_mb = 0, pss_mb = 0;
  int processes = 0;
};

void add_memory(pid_t pid, Memory& m) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long kb = 0;
  std::string unit;
  while (in >> key) {
    if (key == "Rss:" || key == "Pss:") {
      in >> kb >> unit;
      (key == "Rss:" ? m.rss_mb : m.pss_mb) += kb / 1024.0;
    } else {
      in.ignore(1 << 20, '\n');
    }
  }
  ++m.processes;

  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    if (std::atoi(line.c_str() + close + 4) == pid) add_memory(std::stoi(e.path().filename()), m);
  }
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
  auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

json page_eval(WebKitWebView* view, const std::string& body) {
  struct State {
    bool done = false;
    json value;
  } state;
  std::string wrapped = "return (async () => {" + body + "})();";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (v) {
          char* text = jsc_value_to_json(v, 0);
          s->value = json::parse(text ? text : "null");
          g_free(text);
          g_object_unref(v);
        }
        s->done = true;
      },
      &state);
  pump_until([&] { return state.done; }, 300s);
  return state.value;
}

}  // namespace

int main(int argc, char** argv) {
  std::string qelvar = argc > 1 ? argv[1] : std::string(OMBREL_BIN_DIR) + "/qelvar";

  // 1. Start-up of the real program.
  std::vector<double> starts, pages;
  for (int i = 0; i < 5; ++i) {
    StartTimes t = time_start(qelvar);
    starts.push_back(t.total);
    pages.push_back(t.window_page);
  }
  std::printf("shell: exec -> main page loaded   median %.0f ms of 5 (runs:", median(starts));
  for (double s : starts) std::printf(" %.0f", s);
  std::printf(")   target < 400 ms\n");
  std::printf("shell:   of which window -> page   median %.0f ms (the rest is the program's start-up)\n",
              median(pages));

  // 2–4. The shell in this process.
  shell::ShellOptions options;
  options.app_id = "com.qelvar.recorder.bench";
  options.program_name = "qelvar-bench";
  auto made = shell::gtk::GtkShell::create(options);
  if (!made) {
    std::fprintf(stderr, "bench_shell: %s\n", made.error().c_str());
    return 1;
  }
  auto& app = *made.value();
  std::string big;  // made on first use, so as not to count in the memory figures
  // The page sends each call once the previous one is answered, so the time
  // between two arrivals is one whole round trip (page timers are too coarse).
  std::vector<Clock::time_point> arrivals;
  arrivals.reserve(2100);
  app.set_ipc_handler([&](shell::IpcCall&& call, shell::IpcResolver resolver) {
    if (call.command == "app_info") {
      arrivals.push_back(Clock::now());
      resolver.resolve_json(R"({"version":"0.1.0"})");
    } else if (call.command == "shot_finish") {
      resolver.resolve_json(std::to_string(call.body.size()));
    } else if (call.command == "shot_image") {
      if (big.empty()) big.assign(20 * 1024 * 1024, 'x');
      resolver.resolve_bytes(big);
    } else {
      return false;
    }
    return true;
  });
  auto open = [&](const std::string& label, const std::string& view) {
    shell::WindowOptions o;
    o.label = label;
    o.url = "index.html?view=" + view;
    o.size = shell::Size{1000, 680};
    (void)app.windows().create(o);
    auto* w = app.gtk_windows().find(label);
    pump_until([&] { return w->page_loaded; });
    return w->view;
  };
  auto settle = [&] {
    auto until = Clock::now() + 1500ms;
    pump_until([&] { return Clock::now() > until; });
  };

  WebKitWebView* view = open("main", "main");
  settle();
  Memory one;
  add_memory(getpid(), one);
  open("editor", "editor");
  open("update", "update");
  settle();
  Memory three;
  add_memory(getpid(), three);
  std::printf("shell: memory, 1 window            RSS %.0f MB, PSS %.0f MB (%d processes)\n", one.rss_mb, one.pss_mb,
              one.processes);
  std::printf("shell: memory, 3 windows           RSS %.0f MB, PSS %.0f MB (%d processes)   target < 250 MB\n",
              three.rss_mb, three.pss_mb, three.processes);

  json rt = page_eval(view, R"(
    const time = async (url, init) => {
      const start = performance.now();
      for (let i = 0; i < 1001; i++) await (await fetch(url, init)).text();
      return (performance.now() - start) / 1001;
    };
    const ipc = await time('app://localhost/__ipc__/app_info',
                           {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{}'});
    const file = await time('app://localhost/index.html', {});
    return {ipc, file};)");
  std::vector<double> trips;
  for (std::size_t i = 1; i < arrivals.size(); ++i)
    trips.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
  std::sort(trips.begin(), trips.end());
  double p95 = trips.empty() ? 0 : trips[trips.size() * 95 / 100];
  std::printf("shell: IPC round trip              median %.3f ms, p95 %.3f ms, mean %.3f ms of %zu   target < 1 ms\n",
              median(trips), p95, rt["ipc"].get<double>(), trips.size());
  std::printf("shell:   reference, packaged file  mean %.3f ms (a GET of index.html through the same scheme)\n",
              rt["file"].get<double>());

  json bulk = page_eval(view, R"(
    const body = new Uint8Array(20 * 1024 * 1024).fill(7).buffer;
    const up = [], down = [];
    for (let i = 0; i < 3; i++) {
      let s = performance.now();
      const r = await fetch('app://localhost/__ipc__/shot_finish', {method: 'POST', body,
          headers: {'Content-Type': 'application/octet-stream', 'x-action': 'copy'}});
      if (await r.json() !== body.byteLength) return 'upload arrived short';
      up.push(performance.now() - s);
      s = performance.now();
      const d = await fetch('app://localhost/__ipc__/shot_image', {method: 'POST', body: '{}'});
      if ((await d.arrayBuffer()).byteLength !== body.byteLength) return 'download arrived short';
      down.push(performance.now() - s);
    }
    up.sort((a, b) => a - b); down.sort((a, b) => a - b);
    return {up: up[1], down: down[1]};)");
  if (bulk.is_object()) {
    std::printf("shell: 20 MB raw body up           %.0f ms (%.0f MB/s)\n", bulk["up"].get<double>(),
                20 * 1000 / bulk["up"].get<double>());
    std::printf("shell: 20 MB raw body down         %.0f ms (%.0f MB/s)\n", bulk["down"].get<double>(),
                20 * 1000 / bulk["down"].get<double>());
  } else {
    std::printf("shell: 20 MB raw body: %s\n", bulk.dump().c_str());
  }
  return 0;
}
