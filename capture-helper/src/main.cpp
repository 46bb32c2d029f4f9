// qelvar-capture: the capture helper. One process per operation; the first
// argument names it. One-shot operations answer one JSON document on standard
// output and exit 0; `record` speaks JSON Lines events until it ends.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "entry/module_loader.h"
#include "freeze/screen_freeze.h"
#include "util/json_output.h"
#include "util/pid_list.h"
#include "x11/listing_json.h"
#include "x11/monitors.h"
#include "x11/window_list.h"
#include "x11/x_display.h"

namespace {

constexpr const char* kUsage =
    "usage: qelvar-capture <displays|windows|mics|permissions|request-screen|request-mic|record>\n";

int print_and_exit(const nlohmann::json& document) {
  util::print_document(document);
  return 0;
}

int run_displays() {
  nlohmann::json list = nlohmann::json::array();
  if (auto display = x11::XDisplay::open())
    for (const auto& m : x11::list_monitors(display->get())) list.push_back(x11::display_json(m));
  return print_and_exit(list);
}

int run_windows(int argc, char** argv) {
  const auto exclude = argc > 2 ? util::parse_pid_list(argv[2]) : std::vector<std::int32_t>{};
  nlohmann::json list = nlohmann::json::array();
  if (auto display = x11::XDisplay::open())
    list = x11::windows_json(x11::list_windows(display->get(), exclude), x11::desktop_scale(display->get()));
  return print_and_exit(list);
}

constexpr const char* kSoundModule = "qelvar-capture-sound.so";

int run_mics(int argc, char** argv) {
  std::string error;
  const entry::ModuleMain run = entry::load_module(kSoundModule, "qelvar_capture_mics_main", &error);
  if (!run) return print_and_exit(nlohmann::json::array());  // no sound: no microphones
  return run(argc, argv);
}

// Screen capture is allowed whenever the X display opens.
bool screen_access() { return x11::XDisplay::open() != nullptr; }

// From the sound module; "restricted" without it.
const char* microphone_status() {
  std::string error;
  using StatusQuery = const char* (*)();
  const auto status =
      reinterpret_cast<StatusQuery>(entry::load_symbol(kSoundModule, "qelvar_capture_microphone_status", &error));
  return status ? status() : "restricted";
}

int run_screenshot(int argc, char** argv) {
  std::string folder;
  if (argc > 2) {
    folder = argv[2];
  } else {
    folder = freeze::make_private_capture_folder();
  }
  const freeze::FreezeOutcome outcome = freeze::capture_screens(folder);
  util::print_document(outcome.result);
  // A worker still stuck in a call to an unresponsive X server must not be
  // waited for: leave without running destructors.
  if (outcome.worker_stuck) std::_Exit(0);
  return 0;
}

int run_ocr(int argc, char** argv) {
  if (argc < 3) {
    util::print_event_line({{"event", "error"}, {"code", "bad_args"}, {"message", "缺少图片路径"}});
    return 1;
  }
  // Tesseract's OpenMP threads cost several times the CPU for a few percent
  // of speed; lines are read in parallel by engines of our own instead.
  // OpenMP reads the limit when its library loads, which is with the module.
  setenv("OMP_THREAD_LIMIT", "1", 0);
  std::string error;
  const entry::ModuleMain run = entry::load_module("qelvar-capture-ocr.so", "qelvar_capture_ocr_main", &error);
  if (!run) return print_and_exit({{"ok", false}, {"message", "识别失败：" + error}});
  return run(argc, argv);
}

int run_record(int argc, char** argv) {
  std::string error;
  const entry::ModuleMain run =
      entry::load_module("qelvar-capture-record.so", "qelvar_capture_record_main", &error);
  if (!run) {
    util::print_event_line({{"event", "error"}, {"code", "start_failed"}, {"message", "启动录制失败：" + error}});
    return 1;
  }
  return run(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string_view word = argv[1];
  if (word == "version") {
    std::fputs("1.0.0\n", stdout);
    return 0;
  }
  if (word == "displays") return run_displays();
  if (word == "windows") return run_windows(argc, argv);
  if (word == "mics") return run_mics(argc, argv);
  if (word == "screenshot") return run_screenshot(argc, argv);
  if (word == "ocr") return run_ocr(argc, argv);
  if (word == "permissions") return print_and_exit({{"screen", screen_access()}, {"microphone", microphone_status()}});
  if (word == "request-screen") return print_and_exit({{"screen", screen_access()}});
  if (word == "request-mic") return print_and_exit({{"microphone", microphone_status()}});
  if (word == "record") return run_record(argc, argv);
  std::fprintf(stderr, "unknown command %s\n", argv[1]);
  return 2;
}
