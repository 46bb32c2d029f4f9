#include "freeze/screen_freeze.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <libyuv/convert_from_argb.h>

#include "freeze/bmp_writer.h"
#include "freeze/strip_writer.h"
#include "x11/listing_json.h"
#include "x11/monitors.h"
#include "x11/shm_image.h"
#include "x11/window_list.h"
#include "x11/x_display.h"

namespace freeze {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCaptureFailed = "截屏失败";
constexpr const char* kCannotCreate = "无法写入截图文件";
constexpr const char* kWriteFailed = "保存截图失败";

// What the worker has found so far. Shared by the worker and the waiting
// thread; every member is guarded by `mutex`. Held through a shared_ptr so
// that a worker left behind never touches freed memory.
struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
  bool no_display = false;
  bool screen_unreadable = false;
  std::optional<std::vector<x11::Monitor>> monitors;
  std::vector<bool> display_done;
  nlohmann::json displays = nlohmann::json::array();
  std::vector<std::string> errors;
  bool captures_done = false;
  std::optional<nlohmann::json> windows;
  bool abandoned = false;  // the waiting thread answered without the rest
  bool finished = false;
};

// The part of the monitor that lies on the root window.
struct Rect {
  int x, y, width, height;
};
Rect clip_to_root(const x11::Monitor& m, int root_width, int root_height) {
  const int x0 = std::max(m.x, 0), y0 = std::max(m.y, 0);
  const int x1 = std::min(m.x + m.width, root_width), y1 = std::min(m.y + m.height, root_height);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// A display's pixels are read in strips of this many rows through one small
// shared-memory segment and written to its file strip by strip: after the
// first strips every page of the segment and of the strip buffers is mapped
// on both sides, where a segment and a buffer of the whole screen would cost the
// X server and us a page fault per 4 KiB (some 70 ms at 3840 × 2160 here).
constexpr int kStripRows = 64;

const char* bmp_error(BmpResult result) {
  switch (result) {
    case BmpResult::ok:
      return nullptr;
    case BmpResult::cannot_create:
      return kCannotCreate;
    case BmpResult::write_failed:
      break;
  }
  return kWriteFailed;
}

bool is_bgrx(const XImage* i) {
  return i->bits_per_pixel == 32 && i->byte_order == LSBFirst && i->red_mask == 0xFF0000 && i->green_mask == 0xFF00 &&
         i->blue_mask == 0xFF;
}

// One display being read: its part of the root window, the file it goes
// to and its entry in the answer. Made on the worker thread; read on a
// thread of its own.
struct DisplayRead {
  std::size_t index;
  Rect rect;
  std::string path;
  nlohmann::json entry;
  std::unique_ptr<BmpFile> file;
  std::unique_ptr<x11::ShmImage> shm;  // empty: read with capture_whole
  std::unique_ptr<StripWriter> writer;
  bool read_whole = false;  // set by its reader before the count-down
};

// The segment `read_in_strips` reads `r` through; empty when this way is not
// open (no MIT-SHM, another pixel layout).
std::unique_ptr<x11::ShmImage> strip_segment(Display* d, const Rect& r) {
  auto shm = x11::ShmImage::create(d, r.width, std::min(kStripRows, r.height));
  if (!shm || !is_bgrx(shm->image())) return nullptr;
  return shm;
}

// Reads the display strip by strip (BGRX pixels), each strip handed to its
// writer while the next is read. Empty when the first strip cannot be read
// (the display is read whole instead); else whether every strip was read.
//
// Several of these run at once on one connection, so they make no request
// but XShmGetImage and use no ErrorTrap (traps belong to one thread per
// connection): the request's reply carries its error, and an error with no
// trap open is dropped.
std::optional<bool> read_in_strips(Display* d, Window root, DisplayRead& job) {
  const Rect& r = job.rect;
  XImage* pixels = job.shm->image();
  const int strip = pixels->height;
  for (int y = 0; y < r.height; y += strip) {
    // The last strip is read where it ends with the display; only its new
    // rows are kept.
    const int rows = std::min(strip, r.height - y);
    const int skip = strip - rows;
    if (!XShmGetImage(d, root, pixels, r.x, r.y + y - skip, AllPlanes)) {
      if (y == 0) return std::nullopt;
      return false;
    }
    if (!job.writer) job.writer = std::make_unique<StripWriter>(std::move(job.file), strip);
    std::uint8_t* out = job.writer->take();
    // The fourth byte of each pixel is junk: BGRX to BGR.
    libyuv::ARGBToRGB24(reinterpret_cast<const std::uint8_t*>(pixels->data) +
                            static_cast<std::size_t>(skip) * pixels->bytes_per_line,
                        pixels->bytes_per_line, out, static_cast<int>(job.writer->row_bytes()), r.width, rows);
    job.writer->hand_over(out, rows);
  }
  return true;
}

// One display without MIT-SHM, or in another pixel layout: one XGetImage.
const char* capture_whole(Display* d, Window root, const Rect& r, const std::string& path) {
  auto shot = x11::Snapshot::take(d, root, r.x, r.y, r.width, r.height);
  if (!shot) return kCaptureFailed;
  return bmp_error(write_bmp(path, r.width, r.height, [&](int y, std::uint8_t* out) {
    for (int x = 0; x < r.width; ++x, out += 3) {
      const std::uint32_t rgb = shot->pixel_rgb(x, y);
      out[0] = static_cast<std::uint8_t>(rgb);
      out[1] = static_cast<std::uint8_t>(rgb >> 8);
      out[2] = static_cast<std::uint8_t>(rgb >> 16);
    }
  }));
}

void run_worker(std::shared_ptr<Progress> progress, std::string out_dir) {
  auto notify = [&](auto&& change) {
    std::lock_guard lock(progress->mutex);
    change(*progress);
    progress->changed.notify_all();
  };

  auto display = x11::XDisplay::open();
  if (!display) {
    notify([](Progress& p) { p.no_display = true; });
    return;
  }
  Display* d = display->get();
  auto monitors = x11::list_monitors(d);
  if (display->lost()) {
    notify([](Progress& p) { p.screen_unreadable = true; });
    return;
  }
  notify([&](Progress& p) {
    p.display_done.assign(monitors.size(), false);
    p.monitors = monitors;
  });

  // An empty folder name (no private folder could be made) must not turn
  // into files in the current folder.
  std::error_code ignored;
  if (!out_dir.empty()) {
    std::filesystem::create_directories(out_dir, ignored);
    out_dir = std::filesystem::absolute(out_dir, ignored).string();
  }

  const int root_width = DisplayWidth(d, display->screen());
  const int root_height = DisplayHeight(d, display->screen());
  auto done = [&](std::size_t i, const char* error, nlohmann::json entry) {
    notify([&](Progress& p) {
      if (p.abandoned) return;
      if (error)
        p.errors.push_back(error);
      else
        p.displays.push_back(std::move(entry));
      p.display_done[i] = true;
    });
  };
  std::vector<DisplayRead> jobs;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const x11::Monitor& m = monitors[i];
    const Rect r = clip_to_root(m, root_width, root_height);
    if (r.width == 0 || r.height == 0) {
      done(i, kCaptureFailed, {});
      continue;
    }
    if (out_dir.empty()) {
      done(i, kCannotCreate, {});
      continue;
    }
    const std::string path = (std::filesystem::path(out_dir) / ("display-" + std::to_string(m.id) + ".bmp")).string();
    nlohmann::json entry = {{"displayId", m.id},           {"path", path},
                            {"width", r.width},            {"height", r.height},
                            {"x", m.point_x()},            {"y", m.point_y()},
                            {"pointWidth", m.point_width()}, {"pointHeight", m.point_height()}};
    BmpResult created;
    auto file = BmpFile::create(path, r.width, r.height, &created);
    if (!file) {
      done(i, bmp_error(created), {});
      continue;
    }
    jobs.push_back({i, r, path, std::move(entry), std::move(file), strip_segment(d, r), nullptr});
  }

  // Every display at the same instant: nobody draws while the strips are
  // read. The displays are read at once, each on a thread of its own over
  // this one connection, so that the server copies one display's strip
  // while another's is converted; the grab stays with the connection that
  // reads. Each file is finished by its thread after the grab is over.
  XGrabServer(d);
  const auto reading = std::count_if(jobs.begin(), jobs.end(), [](const DisplayRead& j) { return j.shm != nullptr; });
  std::latch reads_done(reading);
  std::vector<std::thread> readers;
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    if (!jobs[k].shm) {
      jobs[k].read_whole = true;
      continue;
    }
    readers.emplace_back([&, k] {
      DisplayRead& job = jobs[k];
      const std::optional<bool> read = read_in_strips(d, display->root(), job);
      if (!read) job.read_whole = true;
      reads_done.count_down();
      if (!read) return;
      const char* error = *read ? bmp_error(job.writer->finish(true)) : kCaptureFailed;
      job.writer.reset();
      done(job.index, error, std::move(job.entry));
    });
  }
  reads_done.wait();
  // Without MIT-SHM, or where its first strip failed: one XGetImage each,
  // still inside the grab.
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    DisplayRead& job = jobs[k];
    if (!job.read_whole) continue;
    job.writer.reset();
    job.file.reset();
    const char* error = capture_whole(d, display->root(), job.rect, job.path);
    done(job.index, error, std::move(job.entry));
  }
  XUngrabServer(d);
  XFlush(d);

  auto windows = x11::windows_json(x11::list_windows(d, {}), x11::desktop_scale(d));
  for (std::thread& t : readers) t.join();
  jobs.clear();  // the segments, on this thread
  notify([](Progress& p) { p.captures_done = true; });
  notify([&](Progress& p) {
    p.windows = std::move(windows);
    p.finished = true;
  });
}

nlohmann::json failure(const char* code, const char* message) {
  return {{"ok", false}, {"code", code}, {"message", message}};
}

}  // namespace

FreezeOutcome capture_screens(const std::string& out_dir, std::chrono::milliseconds deadline) {
  const auto start = Clock::now();
  // The displays are read by several threads over one connection. Before any
  // other Xlib call (libX11 1.8 and later does it on its own).
  XInitThreads();
  auto progress = std::make_shared<Progress>();
  std::thread worker(run_worker, progress, out_dir);
  FreezeOutcome outcome;

  std::unique_lock lock(progress->mutex);
  auto& p = *progress;
  const bool screen_known = p.changed.wait_until(
      lock, start + deadline, [&] { return p.no_display || p.screen_unreadable || p.monitors.has_value(); });
  if (!screen_known || p.no_display || p.screen_unreadable) {
    if (p.no_display)
      outcome.result = failure("permission_denied", "没有屏幕录制权限");
    else
      outcome.result = failure("content_error", "无法读取屏幕");
    p.abandoned = true;
    lock.unlock();
    if (screen_known) {
      worker.join();
    } else {
      outcome.worker_stuck = true;
      worker.detach();
    }
    return outcome;
  }

  const bool captured = p.changed.wait_until(lock, Clock::now() + deadline, [&] { return p.captures_done; });
  if (captured) {
    // The window list comes right after the captures; it gets a deadline of
    // its own.
    p.changed.wait_until(lock, Clock::now() + deadline, [&] { return p.finished; });
  } else {
    for (bool done : p.display_done)
      if (!done) p.errors.push_back(kCaptureFailed);
  }
  p.abandoned = true;
  nlohmann::json windows = p.windows.value_or(nlohmann::json::array());
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.result = {{"ok", !p.displays.empty()}, {"displays", p.displays}, {"windows", std::move(windows)},
                    {"errors", p.errors},        {"elapsed", elapsed}};
  const bool finished = p.finished;
  lock.unlock();
  if (finished) {
    worker.join();
  } else {
    outcome.worker_stuck = true;
    worker.detach();
  }
  return outcome;
}

std::string make_private_capture_folder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qelvar-shot-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return {};
  return buffer.data();
}

}  // namespace freeze
