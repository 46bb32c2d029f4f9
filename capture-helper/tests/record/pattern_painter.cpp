// A small X client that puts moving pictures on the test screen for the
// recording tests and the benchmark.
//
//   record_pattern_painter [--window WxH] [--animated [--scene-fps N] [--partial]]
//                          [--exit-after SECONDS]
//   record_pattern_painter --blink
//
// Without --window it covers the whole screen with an override-redirect
// window; with it, it opens a normal managed window of that size titled
// "qelvar-record-painter" and prints its window id on standard output.
//
// The picture always carries a time code in its top-left corner: the low 32
// bits of CLOCK_MONOTONIC in milliseconds, as two rows of 16 blocks of
// kBlock × kBlock pixels, most significant bit first, white for 1 and black
// for 0, on a mid-grey band; it is redrawn every 2 ms. A recording of that
// corner therefore tells, frame by frame, when each frame was grabbed.
// --animated adds a scene that changes every frame (scrolling rows of
// "text" and a moving box) over the whole window, as busy as a real desktop
// with a scrolling page, repainted 60 times a second (or --scene-fps).
// --partial keeps the motion to a 1280 × 720 "browser window" in the middle
// of an otherwise still desktop, like most screen recordings.
// --blink instead paints a still desktop with a small text field whose
// cursor blinks (on and off every 600 ms, as GTK's does) and no time code:
// the desktop of someone reading or about to type.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 24;
constexpr int kBits = 32;
constexpr int kPerRow = 16;

std::uint64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000;
}

double monotonic_s() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The scene of --animated: a tall texture of text-like rows that scrolls.
struct Scene {
  int width = 0, height = 0;
  bool partial = false;
  std::vector<std::uint32_t> texture;  // width × 2·height, BGRX
  XImage* image = nullptr;
  XShmSegmentInfo shm{};

  bool create(Display* d, int w, int h) {
    width = w;
    height = h;
    texture.resize(static_cast<size_t>(w) * static_cast<size_t>(2 * h));
    std::mt19937 rng(7);
    for (int y = 0; y < 2 * h; ++y) {
      const int line = y / 18;
      const bool text_row = (y % 18) < 12;
      for (int x = 0; x < w; ++x) {
        std::uint32_t c = 0xf4f4f4;  // page
        if (text_row) {
          const int word = (x + line * 37) / 9;
          if (((word * 2654435761u + static_cast<unsigned>(line)) >> 7) % 5 != 0 && (x % 9) < 7 &&
              ((x * 31 + y * 17 + line) % 3) != 0)
            c = 0x202020 + ((line * 0x030507) & 0x3f3f3f);
        }
        texture[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = c;
      }
    }
    const int screen = DefaultScreen(d);
    image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, nullptr, &shm,
                            static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!image) return false;
    shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(h),
                       IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(d, &shm);
    XSync(d, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    return true;
  }

  void paint(Display* d, Window w, GC gc, long frame) {
    if (partial) {
      paint_region(d, w, gc, frame);
      return;
    }
    const int offset = static_cast<int>((frame * 4) % height);
    for (int y = 0; y < height; ++y) {
      std::memcpy(image->data + static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line),
                  &texture[static_cast<size_t>(y + offset) * static_cast<size_t>(width)],
                  static_cast<size_t>(width) * 4);
    }
    // A box that travels across the page.
    const int bx = static_cast<int>((frame * 7) % (width - 200));
    const int by = static_cast<int>((frame * 3) % (height - 200));
    for (int y = by; y < by + 200; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
      for (int x = bx; x < bx + 200; ++x) row[x] = 0x3366cc + static_cast<std::uint32_t>(((x - bx) ^ (y - by)) & 0x1f);
    }
    XShmPutImage(d, w, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), False);
  }

  // The still desktop once, then only the window in the middle moves.
  void paint_region(Display* d, Window w, GC gc, long frame) {
    const int rw = std::min(1280, width), rh = std::min(720, height);
    const int rx = (width - rw) / 2, ry = (height - rh) / 2;
    if (frame == 0) {
      for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
        for (int x = 0; x < width; ++x) row[x] = ((x / 64 + y / 64) % 2) ? 0x3a4a5a : 0x405060;
      }
      XShmPutImage(d, w, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), False);
    }
    const int offset = static_cast<int>((frame * 4) % height);
    for (int y = 0; y < rh; ++y)
      std::memcpy(image->data + static_cast<size_t>(ry + y) * image->bytes_per_line + static_cast<size_t>(rx) * 4,
                  &texture[static_cast<size_t>(y + offset) * static_cast<size_t>(width)], static_cast<size_t>(rw) * 4);
    XShmPutImage(d, w, gc, image, rx, ry, rx, ry, static_cast<unsigned>(rw), static_cast<unsigned>(rh), False);
  }
};

void paint_code(Display* d, Window w, GC white, GC black, GC grey) {
  const std::uint32_t value = static_cast<std::uint32_t>(monotonic_ms());
  XFillRectangle(d, w, grey, 0, 0, kPerRow * kBlock + 2 * kBlock, (kBits / kPerRow) * kBlock + 2 * kBlock);
  XRectangle ones[kBits], zeros[kBits];
  int n1 = 0, n0 = 0;
  for (int i = 0; i < kBits; ++i) {
    const bool bit = (value >> (kBits - 1 - i)) & 1u;
    XRectangle r{static_cast<short>(kBlock + (i % kPerRow) * kBlock), static_cast<short>(kBlock + (i / kPerRow) * kBlock),
                 kBlock, kBlock};
    (bit ? ones[n1++] : zeros[n0++]) = r;
  }
  if (n1) XFillRectangles(d, w, white, ones, n1);
  if (n0) XFillRectangles(d, w, black, zeros, n0);
}

}  // namespace

int main(int argc, char** argv) {
  int win_w = 0, win_h = 0;
  bool animated = false;
  double exit_after = -1;
  double scene_fps = 60;
  bool partial = false;
  bool blink = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--window" && i + 1 < argc) {
      std::sscanf(argv[++i], "%dx%d", &win_w, &win_h);
    } else if (a == "--animated") {
      animated = true;
    } else if (a == "--blink") {
      blink = true;
    } else if (a == "--partial") {
      partial = true;
    } else if (a == "--scene-fps" && i + 1 < argc) {
      scene_fps = std::atof(argv[++i]);
      if (scene_fps <= 0) scene_fps = 60;
    } else if (a == "--exit-after" && i + 1 < argc) {
      exit_after = std::atof(argv[++i]);
    }
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "painter: no X display\n");
    return 1;
  }
  const int screen = DefaultScreen(d);
  const bool managed = win_w > 0 && win_h > 0;
  const int w = managed ? win_w : DisplayWidth(d, screen);
  const int h = managed ? win_h : DisplayHeight(d, screen);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = managed ? False : True;
  attrs.background_pixel = 0x808080;
  const Window win = XCreateWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                   CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  XStoreName(d, win, "qelvar-record-painter");
  XMapRaised(d, win);
  XSync(d, False);

  XGCValues v{};
  v.foreground = 0xffffff;
  GC white = XCreateGC(d, win, GCForeground, &v);
  v.foreground = 0x000000;
  GC black = XCreateGC(d, win, GCForeground, &v);
  v.foreground = 0x808080;
  GC grey = XCreateGC(d, win, GCForeground, &v);

  Scene scene;
  scene.partial = partial;
  if (animated && !scene.create(d, w, h)) {
    std::fprintf(stderr, "painter: no MIT-SHM\n");
    return 1;
  }
  if (managed) std::printf("%lu\n", static_cast<unsigned long>(win));
  std::printf("ready\n");
  std::fflush(stdout);

  if (blink) {
    // A text field of 400 × 32 with some text and the cursor after it.
    XFillRectangle(d, win, white, 760, 500, 400, 32);
    XDrawString(d, win, black, 770, 521, "Search settings", 15);
    for (bool on = true;; on = !on) {
      XFillRectangle(d, win, on ? black : white, 870, 506, 2, 20);
      XSync(d, False);
      usleep(600000);
    }
  }

  const double begin = monotonic_s();
  double next_scene = begin;
  long frame = 0;
  for (;;) {
    const double now = monotonic_s();
    if (exit_after >= 0 && now - begin >= exit_after) break;
    if (animated && now >= next_scene) {
      scene.paint(d, win, black, frame++);
      next_scene += 1.0 / scene_fps;
      if (next_scene < now) next_scene = now + 1.0 / scene_fps;
    }
    paint_code(d, win, white, black, grey);
    XSync(d, False);
    usleep(2000);
  }
  XDestroyWindow(d, win);
  XCloseDisplay(d);
  return 0;
}
