// The convert stage's cost per frame: the helper's BT.709 conversion into
// NV12 and YUV420P (its vector rows, and the portable rows used without
// AVX2), beside libyuv's ARGBToI420 (BT.601, the conversion it replaced) and
// libswscale's BT.709 path sliced over four threads, at 1080p and 4K. Wall
// time and CPU time per frame, each the median of five rounds. Then the
// conversion's error against exact arithmetic (BT.709 at limited range in
// doubles, chroma from the exact mean of each 2 × 2 block) over random
// pictures and every grey.
#include <libyuv/convert_from_argb.h>
#include <time.h>

#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "record/av_handles.h"
#include "record/bt709_rows.h"
#include "record/frame_converter.h"
#include "record/frame_pool.h"

namespace {

double now(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

void measure(const char* name, int w, const std::function<void()>& once) {
  const int rounds = w > 2000 ? 30 : 100;
  once();  // warm up
  std::vector<double> walls, cpus;
  for (int r = 0; r < 5; ++r) {
    const double wall0 = now(CLOCK_MONOTONIC), cpu0 = now(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i < rounds; ++i) once();
    walls.push_back((now(CLOCK_MONOTONIC) - wall0) / rounds * 1000);
    cpus.push_back((now(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / rounds * 1000);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  const double wall = walls[2], cpu = cpus[2];
  std::printf("%-10s %-44s %8.2f %8.2f\n", w > 2000 ? "3840x2160" : "1920x1080", name, wall, cpu);
}


// libswscale's BT.709 path, sliced over four threads: the other way to get
// the matrix, for comparison.
void swscale_sliced(int w, int h, const std::vector<std::uint8_t>& bgrx, record::FramePool& pool) {
  SwsContext* c = sws_alloc_context();
  av_opt_set_int(c, "srcw", w, 0);
  av_opt_set_int(c, "srch", h, 0);
  av_opt_set_int(c, "src_format", AV_PIX_FMT_BGR0, 0);
  av_opt_set_int(c, "dstw", w, 0);
  av_opt_set_int(c, "dsth", h, 0);
  av_opt_set_int(c, "dst_format", AV_PIX_FMT_NV12, 0);
  av_opt_set_int(c, "sws_flags", SWS_POINT, 0);
  av_opt_set_int(c, "threads", 4, 0);
  if (sws_init_context(c, nullptr, nullptr) < 0) return;
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(c, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  record::FramePtr src(av_frame_alloc());
  src->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(bgrx.data()), bgrx.size(), [](void*, std::uint8_t*) {},
                                 nullptr, AV_BUFFER_FLAG_READONLY);
  src->data[0] = src->buf[0]->data;
  src->linesize[0] = w * 4;
  src->width = w;
  src->height = h;
  src->format = AV_PIX_FMT_BGR0;
  record::FramePtr frame = pool.acquire();
  measure("libswscale BT.709 NV12, 4 slice threads", w, [&] { sws_scale_frame(c, frame.get(), src.get()); });
  sws_freeContext(c);
}

// Largest difference (code values) of Y, U and V from exact arithmetic, and
// whether the vector and portable rows agree byte for byte.
void error_against_exact() {
  const int w = 1000, h = 64;  // not a multiple of the vector width: the tail is covered too
  std::vector<std::uint32_t> rgb(static_cast<size_t>(w) * h);
  std::mt19937 random(7);
  for (auto& p : rgb) p = random();
  for (int i = 0; i < 256; ++i) rgb[i] = 0x5a000000u | i << 16 | i << 8 | i;  // greys, two rows of them
  for (int i = 0; i < 256; ++i) rgb[w + i] = rgb[i];
  std::vector<std::uint8_t> y(static_cast<size_t>(w) * 2), y2(y.size());
  std::vector<std::uint16_t> uv(w / 2), uv2(w / 2);
  double worst_y = 0, worst_u = 0, worst_v = 0, sum_y = 0, sum_c = 0;
  long worst_rounded = 0;  // against the exact value rounded to a code value
  auto rounded = [&](int got, double want) { worst_rounded = std::max(worst_rounded, std::labs(got - std::lround(want))); };
  bool same = true;
  auto exact = [](double r, double g, double b, double* Y, double* U, double* V) {
    const double l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    *Y = 16 + 219 * l / 255;
    *U = 128 + 224 * (b - l) / 1.8556 / 255;
    *V = 128 + 224 * (r - l) / 1.5748 / 255;
  };
  auto ch = [](std::uint32_t p, int s) { return static_cast<double>((p >> s) & 0xff); };
  for (int row = 0; row + 1 < h; row += 2) {
    const std::uint32_t* a = &rgb[static_cast<size_t>(row) * w];
    const std::uint32_t* c = a + w;
    record::bt709_rows_nv12(a, c, w, y.data(), y.data() + w, uv.data());
    record::bt709_rows_nv12_portable(a, c, w, y2.data(), y2.data() + w, uv2.data());
    same = same && y == y2 && uv == uv2;
    for (int x = 0; x < w; ++x)
      for (int r = 0; r < 2; ++r) {
        const std::uint32_t p = (r ? c : a)[x];
        double Y, U, V;
        exact(ch(p, 16), ch(p, 8), ch(p, 0), &Y, &U, &V);
        const double e = std::abs(y[r * w + x] - Y);
        rounded(y[r * w + x], Y);
        worst_y = std::max(worst_y, e);
        sum_y += e;
      }
    for (int x = 0; x < w / 2; ++x) {
      double m[3];
      for (int k = 0; k < 3; ++k) {
        const int s = 16 - 8 * k;
        m[k] = (ch(a[2 * x], s) + ch(a[2 * x + 1], s) + ch(c[2 * x], s) + ch(c[2 * x + 1], s)) / 4;
      }
      double Y, U, V;
      exact(m[0], m[1], m[2], &Y, &U, &V);
      const double eu = std::abs((uv[x] & 0xff) - U), ev = std::abs((uv[x] >> 8) - V);
      rounded(uv[x] & 0xff, U);
      rounded(uv[x] >> 8, V);
      worst_u = std::max(worst_u, eu);
      worst_v = std::max(worst_v, ev);
      sum_c += eu + ev;
    }
  }
  std::printf("== BT.709 error against exact arithmetic (code values), %d x %d random pixels and every grey\n", w, h);
  std::printf("largest |error|: Y %.2f  U %.2f  V %.2f; mean |error|: Y %.2f  U/V %.2f; largest difference from "
              "the exact value rounded: %ld code value(s)\nvector rows %s, %s\n",
              worst_y, worst_u, worst_v, sum_y / (w * h), sum_c / (w * h / 2), worst_rounded,
              record::bt709_rows_vectorised() ? "in use" : "not in use (no AVX2)",
              same ? "the same bytes as the portable rows" : "DIFFERENT BYTES FROM THE PORTABLE ROWS");
}

}  // namespace

int main() {
  std::printf("== convert stage, BGRX to YUV 4:2:0, per frame\n");
  std::printf("%-10s %-44s %8s %8s\n", "size", "conversion", "wall ms", "cpu ms");
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    std::vector<std::uint8_t> bgrx(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < bgrx.size(); ++i) bgrx[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 11));
    for (AVPixelFormat format : {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P}) {
      record::FramePool pool(w, h, format);
      record::FrameConverter converter(w, h, w, h, format);
      record::FramePtr frame = pool.acquire();
      measure(format == AV_PIX_FMT_NV12 ? "ours: BT.709 NV12" : "ours: BT.709 YUV420P", w,
              [&] { converter.convert(bgrx.data(), w * 4, w, h, frame.get()); });
    }
    {
      record::FramePool pool(w, h, AV_PIX_FMT_NV12);
      record::FramePtr frame = pool.acquire();
      measure("ours: BT.709 NV12, portable rows (no AVX2)", w, [&] {
        for (int y = 0; y + 1 < h; y += 2) {
          const auto* row = reinterpret_cast<const std::uint32_t*>(bgrx.data() + static_cast<size_t>(y) * w * 4);
          record::bt709_rows_nv12_portable(
              row, row + w, w, frame->data[0] + y * frame->linesize[0], frame->data[0] + (y + 1) * frame->linesize[0],
              reinterpret_cast<std::uint16_t*>(frame->data[1] + y / 2 * frame->linesize[1]));
        }
      });
    }
    record::FramePool pool(w, h);
    record::FramePtr frame = pool.acquire();
    measure("before: libyuv ARGBToI420 (BT.601 only)", w, [&] {
      libyuv::ARGBToI420(bgrx.data(), w * 4, frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                         frame->data[2], frame->linesize[2], w, h);
    });
    record::FramePool nv12(w, h, AV_PIX_FMT_NV12);
    swscale_sliced(w, h, bgrx, nv12);
  }
  error_against_exact();
  return 0;
}
