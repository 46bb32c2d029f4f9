// The convert stage's cost per frame: the helper's BT.709 conversion into
// NV12 and YUV420P, beside libyuv's ARGBToI420 (BT.601, the conversion it
// replaced) and libswscale's BT.709 path sliced over four threads, at 1080p
// and 4K. Wall time per frame and CPU time per frame.
#include <libyuv/convert_from_argb.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "record/av_handles.h"
#include "record/frame_converter.h"
#include "record/frame_pool.h"

namespace {

double now(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

void measure(const char* name, int w, const std::function<void()>& once) {
  const int rounds = w > 2000 ? 60 : 200;
  once();  // warm up
  const double wall0 = now(CLOCK_MONOTONIC), cpu0 = now(CLOCK_PROCESS_CPUTIME_ID);
  for (int i = 0; i < rounds; ++i) once();
  const double wall = (now(CLOCK_MONOTONIC) - wall0) / rounds * 1000;
  const double cpu = (now(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / rounds * 1000;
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
    record::FramePool pool(w, h);
    record::FramePtr frame = pool.acquire();
    measure("before: libyuv ARGBToI420 (BT.601 only)", w, [&] {
      libyuv::ARGBToI420(bgrx.data(), w * 4, frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                         frame->data[2], frame->linesize[2], w, h);
    });
    record::FramePool nv12(w, h, AV_PIX_FMT_NV12);
    swscale_sliced(w, h, bgrx, nv12);
  }
  return 0;
}
