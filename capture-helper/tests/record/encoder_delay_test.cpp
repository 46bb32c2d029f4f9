// The encoder holds back at most half a second of pictures at every frame
// rate a recording can have, so that a recording killed outright loses at
// most that beyond the fragment not yet written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "record/av_handles.h"
#include "record/video_encoder.h"

namespace record {
namespace {

// Pictures sent before the first packet comes out.
int measured_delay(const VideoEncoderSettings& settings) {
  std::string error;
  CodecContextPtr c = open_video_codec(settings, &error);
  if (!c) {
    ADD_FAILURE() << error;
    return -1;
  }
  FramePtr frame(av_frame_alloc());
  frame->format = c->pix_fmt;
  frame->width = c->width;
  frame->height = c->height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return -1;
  PacketPtr packet(av_packet_alloc());
  for (int n = 0; n < 200; ++n) {
    if (av_frame_make_writable(frame.get()) < 0) return -1;
    // A little motion, so that no frame is trivially skipped.
    for (int plane = 0; plane < 3 && frame->data[plane]; ++plane) {
      const int rows = plane == 0 ? c->height : c->height / 2;
      for (int y = 0; y < rows; ++y)
        std::memset(frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane],
                    (y + n * 7 + plane * 50) & 0xff, static_cast<size_t>(frame->linesize[plane]));
    }
    frame->pts = n;
    if (avcodec_send_frame(c.get(), frame.get()) < 0) return -1;
    if (avcodec_receive_packet(c.get(), packet.get()) == 0) return n;
  }
  return 200;
}

TEST(EncoderDelay, AtMostHalfASecondAtEveryFrameRate) {
  av_log_set_level(AV_LOG_ERROR);
  struct Case {
    VideoCodec codec;
    int width, height;
    bool nv12;
  };
  const Case cases[] = {
      {VideoCodec::h264, 1920, 1080, true},
      {VideoCodec::h264, 3840, 2160, true},
      {VideoCodec::h264, 640, 360, false},
      {VideoCodec::hevc, 1280, 720, false},
  };
  for (const Case& c : cases) {
    for (int fps : {1, 2, 3, 5, 10, 15, 20, 24, 30, 48, 60, 120}) {
      if (c.width >= 3840 && fps > 30) continue;  // the same branch of the table, only slower to open
      VideoEncoderSettings s{c.codec, c.width, c.height, fps, 8'000'000, c.nv12};
      const int delay = measured_delay(s);
      EXPECT_GE(delay, 0);
      // What the capture repeats after a change covers the real delay.
      EXPECT_GE(held_back_frames(c.codec, encoder_tuning(c.codec, c.width, c.height, fps)), delay)
          << codec_name(c.codec) << " " << c.width << "x" << c.height << " at " << fps << " fps";
      EXPECT_LE(delay, held_back_budget(fps))
          << codec_name(c.codec) << " " << c.width << "x" << c.height << " at " << fps << " fps holds back "
          << delay << " pictures";
    }
  }
}

}  // namespace
}  // namespace record
