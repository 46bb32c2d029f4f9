// The encoder holds back at most half a second of pictures at every frame
// rate a recording can have, so that a recording killed outright loses at
// most that beyond the fragment not yet written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "record/av_handles.h"
#include "record/change_detector.h"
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

// A still screen's burst of repeats is long enough: once its last picture
// is encoded, every picture before its first is out of the encoder, besides
// the packet the encoder thread keeps for its duration, whatever the
// B-frames' order.
TEST(EncoderDelay, ABurstPushesEveryPictureBeforeItOut) {
  av_log_set_level(AV_LOG_ERROR);
  for (VideoCodec codec : {VideoCodec::h264, VideoCodec::hevc}) {
    for (int fps : {2, 3, 5, 10, 24, 30, 60}) {
      SCOPED_TRACE(::testing::Message() << codec_name(codec) << " at " << fps << " fps");
      const VideoEncoderSettings s{codec, 640, 360, fps, 4'000'000, codec == VideoCodec::h264};
      std::string error;
      CodecContextPtr c = open_video_codec(s, &error);
      ASSERT_TRUE(c) << error;
      const ChangeDetector detector(fps, pictures_to_write_out(codec, encoder_tuning(codec, 640, 360, fps)), 0);
      FramePtr frame(av_frame_alloc());
      frame->format = c->pix_fmt;
      frame->width = c->width;
      frame->height = c->height;
      ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
      PacketPtr packet(av_packet_alloc());
      std::vector<std::int64_t> out;  // pts in the order they come out
      auto send = [&](std::int64_t pts, int shade) {
        ASSERT_GE(av_frame_make_writable(frame.get()), 0);
        for (int plane = 0; plane < 3 && frame->data[plane]; ++plane) {
          const int rows = plane == 0 ? c->height : c->height / 2;
          for (int y = 0; y < rows; ++y)
            std::memset(frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane],
                        plane == 0 ? (y + shade) & 0xff : 128, static_cast<size_t>(frame->linesize[plane]));
        }
        frame->pts = pts;
        ASSERT_GE(avcodec_send_frame(c.get(), frame.get()), 0);
        while (avcodec_receive_packet(c.get(), packet.get()) == 0) {
          out.push_back(packet->pts);
          av_packet_unref(packet.get());
        }
      };
      // The opening burst, a change, then the burst before the first end.
      std::int64_t pts = 0;
      for (; pts < detector.burst_length(); ++pts) send(pts, 0);
      pts += fps / 3;
      send(pts, 90);
      const std::int64_t first = pts + detector.burst_offset();
      for (int i = 0; i < detector.burst_length(); ++i) send(first + i, 90);
      ASSERT_FALSE(out.empty());
      out.pop_back();  // kept for its duration
      // The opening burst and the change after it.
      for (std::int64_t p = 0; p < first; ++p) {
        if (p < detector.burst_length() || p == first - detector.burst_offset()) {
          EXPECT_NE(std::find(out.begin(), out.end(), p), out.end()) << "picture " << p << " is still held back";
        }
      }
    }
  }
}

}  // namespace
}  // namespace record
