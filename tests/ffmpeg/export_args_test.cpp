// The clip range, the bit rate and the argument lists of exports.
#include <gtest/gtest.h>

#include "ffmpeg/export_args.h"

namespace {

using namespace ffmpeg;
using Args = std::vector<std::string>;

// The defaults describe a 10 second H.264 clip at 1920 by 1080 and 60 fps with sound. Expected
// values below lean on them, such as the 9.980 second length when the start is 0.02.
MediaInfo source(std::uint32_t width = 1920, std::uint32_t height = 1080, double fps = 60,
                 std::string codec = "h264", bool audio = true, double duration = 10) {
  MediaInfo info;
  info.duration = duration;
  info.width = width;
  info.height = height;
  info.fps = fps;
  info.video_codec = std::move(codec);
  if (audio) info.audio.push_back({1, 2, duration, 100});
  return info;
}

library::ExportRequest request(std::string format = "mp4") {
  library::ExportRequest r;
  r.source = "/src/a.mov";
  // Has to come before the next line, which moves format away and leaves it unspecified.
  r.output = "/out/b." + format;
  r.format = std::move(format);
  r.quality = "high";
  return r;
}

// For formats made in one pass. The palette path is handed over too but must not show up in the
// arguments.
Args single_pass(const library::ExportRequest& r, const MediaInfo& m) {
  const auto plan = export_args(r, m, "/out/b.part", "/tmp/p.png");
  EXPECT_TRUE(plan) << plan.error();
  // The failure is already recorded; returning here avoids asking a failed plan for its value.
  if (!plan) return {};
  EXPECT_EQ(plan.value().passes.size(), 1u);
  return plan.value().passes.at(0);
}

// The file: prefix makes ffmpeg treat the rest as a path, even if it holds a colon that would
// otherwise look like a protocol.
const std::string in = "file:/src/a.mov";
const std::string out = "file:/out/b.part";

TEST(ExportArgs, VideoArgumentLists) {
  struct Case {
    const char* what;
    std::function<void(library::ExportRequest&, MediaInfo&)> change;
    Args want;
  };
  // Video is copied unless a smaller width or a lower frame rate is asked for; trimming alone
  // keeps the copy. Width 1919 goes down to the even 1918, and the height 1078.875 to 1078, giving
  // about 12.4 Mbit/s, with twice that for maxrate and bufsize.
  const std::vector<Case> cases = {
      {"whole recording, stream copy", [](auto&, auto&) {},
       {"-i", in, "-map", "0:v:0", "-map", "0:a:0?", "-c:a", "copy", "-c:v", "copy", "-movflags", "+faststart", out}},
      {"HEVC source keeps the hvc1 tag", [](auto&, auto& m) { m.video_codec = "hevc"; },
       {"-i", in, "-map", "0:v:0", "-map", "0:a:0?", "-c:a", "copy", "-c:v", "copy", "-tag:v", "hvc1", "-movflags",
        "+faststart", out}},
      {"MOV from HEVC: the tag, no faststart",
       [](auto& r, auto& m) {
         r.format = "mov";
         m.video_codec = "hevc";
       },
       {"-i", in, "-map", "0:v:0", "-map", "0:a:0?", "-c:a", "copy", "-c:v", "copy", "-tag:v", "hvc1", out}},
      {"muted", [](auto& r, auto&) { r.mute = true; },
       {"-i", in, "-map", "0:v:0", "-c:v", "copy", "-movflags", "+faststart", out}},
      {"no audio stream", [](auto&, auto& m) { m.audio.clear(); },
       {"-i", in, "-map", "0:v:0", "-c:v", "copy", "-movflags", "+faststart", out}},
      {"width of the source is no scaling", [](auto& r, auto&) { r.width = 1920; },
       {"-i", in, "-map", "0:v:0", "-map", "0:a:0?", "-c:a", "copy", "-c:v", "copy", "-movflags", "+faststart", out}},
      {"width 0 is no scaling", [](auto& r, auto&) { r.width = 0; },
       {"-i", in, "-map", "0:v:0", "-map", "0:a:0?", "-c:a", "copy", "-c:v", "copy", "-movflags", "+faststart", out}},
      {"fps 60 on a 60 fps source changes nothing", [](auto& r, auto&) { r.fps = 60; },
       {"-i", in, "-map", "0:v:0", "-map", "0:a:0?", "-c:a", "copy", "-c:v", "copy", "-movflags", "+faststart", out}},
      {"fps 30 on 29.97 changes nothing",
       [](auto& r, auto& m) {
         // The source has fewer frames than asked for, so nothing is dropped and the stream is
         // copied.
         r.fps = 30;
         m.fps = 29.97;
       },
       {"-i", in, "-map", "0:v:0", "-map", "0:a:0?", "-c:a", "copy", "-c:v", "copy", "-movflags", "+faststart", out}},
      {"trim 2 s to 7.25 s",
       [](auto& r, auto&) {
         // The -t argument is a length, not an end time: 7.25 - 2 gives 5.250.
         r.start = 2;
         r.end = 7.25;
       },
       {"-ss", "2.000", "-t", "5.250", "-i", in, "-map", "0:v:0", "-map", "0:a:0?", "-c:a", "copy", "-c:v", "copy",
        "-movflags", "+faststart", out}},
      {"start 0.005 and end at the duration is no trim",
       [](auto& r, auto&) {
         // Five milliseconds is too little to count as a trim, while the next case shows that 20
         // is enough.
         r.start = 0.005;
         r.end = 10;
       },
       {"-i", in, "-map", "0:v:0", "-map", "0:a:0?", "-c:a", "copy", "-c:v", "copy", "-movflags", "+faststart", out}},
      {"start 0.02 trims", [](auto& r, auto&) { r.start = 0.02; },
       {"-ss", "0.020", "-t", "9.980", "-i", in, "-map", "0:v:0", "-map", "0:a:0?", "-c:a", "copy", "-c:v", "copy",
        "-movflags", "+faststart", out}},
      {"end beyond the duration is cut to it", [](auto& r, auto&) { r.end = 99; },
       {"-i", in, "-map", "0:v:0", "-map", "0:a:0?", "-c:a", "copy", "-c:v", "copy", "-movflags", "+faststart", out}},
      {"width 1919 re-encodes at 1918 with H.264", [](auto& r, auto&) { r.width = 1919; },
       {"-i", in, "-map", "0:v:0", "-map", "0:a:0?", "-c:a", "copy", "-vf", "scale=1918:-2:flags=lanczos,format=yuv420p",
        "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high", "-b:v",
        std::to_string(std::uint64_t(60.0 * 1918 * 1078 * 0.1)), "-maxrate",
        std::to_string(2 * std::uint64_t(60.0 * 1918 * 1078 * 0.1)), "-bufsize",
        std::to_string(2 * std::uint64_t(60.0 * 1918 * 1078 * 0.1)), "-movflags", "+faststart", out}},
      {"width 1 scales to 2 (bit rate floor)", [](auto& r, auto&) { r.width = 1; },
       {"-i", in, "-map", "0:v:0", "-map", "0:a:0?", "-c:a", "copy", "-vf", "scale=2:-2:flags=lanczos,format=yuv420p",
        "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high", "-b:v", "1500000", "-maxrate", "3000000",
        "-bufsize", "3000000", "-movflags", "+faststart", out}},
      {"fps 29 on 29.97 re-encodes at the source size, HEVC as MOV",
       [](auto& r, auto& m) {
         // Below 29.97, so this one does re-encode. The HEVC source stays HEVC, at 0.65 of the
         // H.264 rate: 29 * 1920 * 1080 * 0.1 * 0.65 is about 3.9 Mbit/s.
         r.fps = 29;
         r.format = "mov";
         m.fps = 29.97;
         m.video_codec = "hevc";
       },
       {"-i", in, "-map", "0:v:0", "-map", "0:a:0?", "-c:a", "copy", "-vf", "fps=29,format=yuv420p", "-c:v", "libx265",
        "-preset", "veryfast", "-x265-params", "log-level=error", "-b:v",
        std::to_string(std::uint64_t(29.0 * 1920 * 1080 * 0.1 * 0.65)), "-maxrate",
        std::to_string(2 * std::uint64_t(29.0 * 1920 * 1080 * 0.1 * 0.65)), "-bufsize",
        std::to_string(2 * std::uint64_t(29.0 * 1920 * 1080 * 0.1 * 0.65)), "-tag:v", "hvc1", out}},
      {"fps and scale, unknown quality counts as high, trimmed",
       [](auto& r, auto&) {
         // Both filters apply, fps first. The rate follows the output and not the source: 30 *
         // 1280 * 720 * 0.1 is about 2.76 Mbit/s.
         r.fps = 30;
         r.width = 1280;
         r.quality = "best";
         r.start = 1;
         r.end = 3;
       },
       {"-ss", "1.000", "-t", "2.000", "-i", in, "-map", "0:v:0", "-map", "0:a:0?", "-c:a", "copy", "-vf",
        "fps=30,scale=1280:-2:flags=lanczos,format=yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-profile:v",
        "high", "-b:v", std::to_string(std::uint64_t(30.0 * 1280 * 720 * 0.1)), "-maxrate",
        std::to_string(2 * std::uint64_t(30.0 * 1280 * 720 * 0.1)), "-bufsize",
        std::to_string(2 * std::uint64_t(30.0 * 1280 * 720 * 0.1)), "-movflags", "+faststart", out}},
  };
  for (const Case& c : cases) {
    auto r = request();
    auto m = source();
    // Each case alters a fresh request and source, so no change leaks into the next case.
    c.change(r, m);
    EXPECT_EQ(single_pass(r, m), c.want) << c.what;
  }
}

TEST(ExportArgs, GifIsTwoPassesThroughThePalette) {
  auto r = request("gif");
  r.start = 1.5;
  r.end = 4;
  const auto plan = export_args(r, source(3000, 2000, 60), "/out/b.part.gif", "/tmp/p.png");
  ASSERT_TRUE(plan);
  // The clip is the trimmed length, 4 - 1.5, not the 10 seconds of the source.
  EXPECT_DOUBLE_EQ(plan.value().clip, 2.5);
  EXPECT_DOUBLE_EQ(plan.value().first_pass_share, gif_palette_pass_share);
  ASSERT_EQ(plan.value().passes.size(), 2u);
  // The first pass writes the palette as one PNG. It uses the same range, rate and scaling as the
  // second, so the colours are picked from the frames that end up in the GIF.
  EXPECT_EQ(plan.value().passes[0],
            (Args{"-ss", "1.500", "-t", "2.500", "-i", in, "-filter_complex",
                  "[0:v]fps=15,scale=1280:-2:flags=lanczos,palettegen=max_colors=256:stats_mode=diff", "-f", "image2",
                  "-update", "1", "-c:v", "png", "file:/tmp/p.png"}));
  // Reads the palette back as its second input, [1:v], so it can run only after the first pass has
  // finished. Sound is dropped, and -loop 0 repeats the GIF endlessly.
  EXPECT_EQ(plan.value().passes[1],
            (Args{"-ss", "1.500", "-t", "2.500", "-i", in, "-i", "file:/tmp/p.png", "-filter_complex",
                  "[0:v]fps=15,scale=1280:-2:flags=lanczos[x];[x][1:v]paletteuse=dither=sierra2_4a:diff_mode=rectangle",
                  "-an", "-loop", "0", "-f", "gif", "file:/out/b.part.gif"}));
}

TEST(ExportArgs, GifSettings) {
  struct Case {
    std::optional<std::uint32_t> fps, width;
    std::uint32_t source_width;
    std::string quality;
    GifSettings want;
  };
  // Frame rates are held between 1 and 50, with 15 if none is given. Without a smaller requested
  // width, the source width is used up to 1280. Widths go down to an even number but not below 2:
  // 333 gives 332 and 1 gives 2. An unknown quality counts as high.
  for (const Case& c : std::vector<Case>{
           {{}, {}, 1920, "high", {15, 1280, 256, "sierra2_4a"}},
           {0, {}, 801, "medium", {1, 800, 192, "bayer:bayer_scale=3"}},
           {120, {}, 3000, "low", {50, 1280, 96, "bayer:bayer_scale=4"}},
           {10, 640, 1920, "odd", {10, 640, 256, "sierra2_4a"}},
           {10, 641, 1920, "high", {10, 640, 256, "sierra2_4a"}},
           {10, 2, 1920, "high", {10, 2, 256, "sierra2_4a"}},
           {10, 1920, 1920, "high", {10, 1280, 256, "sierra2_4a"}},  // not smaller: the source rule
           {10, {}, 1, "high", {10, 2, 256, "sierra2_4a"}},
           {10, {}, 333, "high", {10, 332, 256, "sierra2_4a"}},
       }) {
    auto r = request("gif");
    r.fps = c.fps;
    r.width = c.width;
    r.quality = c.quality;
    const GifSettings got = gif_settings(r, source(c.source_width, 100));
    EXPECT_EQ(got.fps, c.want.fps);
    EXPECT_EQ(got.width, c.want.width) << c.source_width;
    EXPECT_EQ(got.colors, c.want.colors);
    EXPECT_EQ(got.dither, c.want.dither);
  }
}

TEST(ExportArgs, ClipRangeAndTheShortClipCheck) {
  auto r = request();
  r.start = 2;
  // Leaves 0.04 seconds, which is refused, while the 0.06 seconds below pass; the limit lies
  // between the two.
  r.end = 2.04;
  EXPECT_EQ(export_args(r, source(), "/o", "").error(), "片段太短");
  r.end = 2.06;
  EXPECT_TRUE(clip_range(r, source()));
  r.start = 12;
  // An end of 0 means up to the end of the recording, so a start of 12 lies beyond the 10 seconds
  // there are.
  r.end = 0;
  EXPECT_EQ(clip_range(r, source()).error(), "片段太短");  // starts after the end

  // The caller's longer duration wins; a negative start counts as 0.
  r.start = -3;
  r.end = 0;
  r.duration = 12.5;
  const auto range = clip_range(r, source());
  ASSERT_TRUE(range);
  EXPECT_DOUBLE_EQ(range.value().start, 0);
  EXPECT_DOUBLE_EQ(range.value().end, 12.5);
  EXPECT_DOUBLE_EQ(range.value().clip, 12.5);
  // From 0 to the full 12.5 seconds is the whole recording, so no trim is needed despite the start
  // of -3.
  EXPECT_FALSE(range.value().trim);
  r.duration = 2;
  // A caller's duration of 2 is shorter than the source's 10 and does not replace it.
  EXPECT_DOUBLE_EQ(clip_range(r, source()).value().duration, 10);

  EXPECT_EQ(seconds_text(1.5), "1.500");
  EXPECT_EQ(seconds_text(5.2504), "5.250");
  EXPECT_EQ(seconds_text(7), "7.000");
}

TEST(ExportArgs, TargetBitrate) {
  EXPECT_EQ(target_bitrate(1920, 1080, "high", false, 60), 60ull * 1920 * 1080 / 10);
  EXPECT_EQ(target_bitrate(1920, 1080, "whatever", false, 60), 60ull * 1920 * 1080 / 10);
  // Medium uses 0.065 bits per pixel, and the HEVC flag takes 0.65 of that, about 2.6 Mbit/s.
  EXPECT_EQ(target_bitrate(1920, 1080, "medium", true, 30), std::uint64_t(30.0 * 1920 * 1080 * 0.065 * 0.65));
  // This low rate falls under the lower limit and is raised to 1.5 Mbit/s.
  EXPECT_EQ(target_bitrate(1280, 720, "low", false, 30), 1500000u);
  // The formula gives about 199 Mbit/s, which is cut to the upper limit of 120.
  EXPECT_EQ(target_bitrate(3840, 2160, "high", false, 240), 120000000u);
  EXPECT_EQ(target_bitrate(7680, 4320, "high", false, 0), std::uint64_t(7680.0 * 4320 * 0.1));  // fps at least 1
}

}  // namespace
