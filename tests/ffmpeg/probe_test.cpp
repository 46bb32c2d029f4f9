// Finding the tools, the number texts of ffprobe, the probe record from
// crafted documents, and real probes of the lavfi fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ffmpeg/find_tool.h"
#include "ffmpeg/media_info.h"
#include "ffmpeg/probe_numbers.h"
#include "ffmpeg/run_ffprobe.h"
#include "base/json_util.h"
#include "media_fixtures.h"

namespace {

using namespace ffmpeg;
using test_support::MediaFixtures;

// Builds the temporary tree one entry at a time, so each expectation differs from the one before
// by a single fact: an empty tree gives the bare name, then c is found, then b beats c, and at
// last the path beside the executable beats both folders.
TEST(FindTool, BesideTheExecutableThenTheFoldersInOrderThenTheBareName) {
  TempFolder dir;
  const auto beside = dir / "app" / "ffprobe";
  const std::vector<std::filesystem::path> folders = {dir / "a", dir / "b", dir / "c"};
  EXPECT_EQ(choose_tool("ffprobe", "ffprobe", folders), "ffprobe");
  write_file(dir / "c" / "ffprobe", "");
  EXPECT_EQ(choose_tool("ffprobe", "ffprobe", folders), (dir / "c" / "ffprobe").string());
  std::filesystem::create_directories(dir / "b" / "ffprobe");  // any kind of entry counts
  EXPECT_EQ(choose_tool("ffprobe", "ffprobe", folders), (dir / "b" / "ffprobe").string());
  // A path beside the executable that is gone, or not absolute, is passed over.
  EXPECT_EQ(choose_tool("ffprobe", beside, folders), (dir / "b" / "ffprobe").string());
  write_file(beside, "");
  EXPECT_EQ(choose_tool("ffprobe", beside, folders), beside.string());
  EXPECT_EQ(choose_tool("ffprobe", "app/ffprobe", folders), (dir / "b" / "ffprobe").string());

  // Nothing beside the test program: the first of the folders that has it
  // (Debian's package puts it in /usr/bin).
  ScopedEnv no_override(ffprobe_override_variable, nullptr);
  const std::filesystem::path found = find_tool("ffprobe");
  EXPECT_EQ(found.filename(), "ffprobe");
  EXPECT_TRUE(std::filesystem::exists(found)) << found;
  // A bare name has an empty parent path and would fail here, so the test needs a real ffprobe in
  // one of these folders. The calls to tool_folders() must hand back the same container, since
  // iterators of different containers can't be compared.
  EXPECT_NE(std::find(tool_folders().begin(), tool_folders().end(), found.parent_path()), tool_folders().end());
  // The override comes back as it stands, with no check that the file exists; a wrong value shows
  // up later, when the tool fails to start.
  ScopedEnv forced(ffprobe_override_variable, "/nowhere/ffprobe");
  EXPECT_EQ(find_tool("ffprobe"), "/nowhere/ffprobe");
}

// The two kinds of reader report bad text differently: parse_rate gives 0, while parse_decimal and
// parse_unsigned_decimal give an empty optional, so their callers can tell a real 0 from no
// number.
TEST(ProbeNumbers, RatesDecimalsAndCounts) {
  struct RateCase {
    const char* text;
    double want;
  };
  // A numerator with an unusable denominator is kept ("30/" gives 30, "60/1/7" gives 60), but
  // without a numerator the rate is 0. "0/0" must give 0 and not NaN, and a leading space is not
  // skipped.
  for (const RateCase& c : std::vector<RateCase>{{"30000/1001", 30000.0 / 1001},
                                                 {"30/1", 30},
                                                 {"0/0", 0},
                                                 {"25", 25},
                                                 {"30/", 30},
                                                 {"/2", 0},
                                                 {"60/1/7", 60},
                                                 {"abc", 0},
                                                 {"", 0},
                                                 {"12.5", 12.5},
                                                 {" 25", 0}}) {
    EXPECT_DOUBLE_EQ(parse_rate(c.text), c.want) << c.text;
  }

  // Comparing the optional with a plain number also proves that it holds one, as an empty optional
  // equals no number.
  EXPECT_EQ(parse_decimal("12.480000"), 12.48);
  EXPECT_EQ(parse_decimal("+1.5"), 1.5);
  EXPECT_EQ(parse_decimal("-2"), -2.0);
  EXPECT_EQ(parse_decimal("1e3"), 1000.0);
  EXPECT_EQ(parse_decimal(".5"), 0.5);
  // Infinity and NaN count as numbers, and "1e999" overflows to infinity and is not refused.
  // Callers have to expect non-finite values; media_info_json writes an infinite duration as null.
  EXPECT_TRUE(std::isinf(*parse_decimal("inf")));
  EXPECT_TRUE(std::isinf(*parse_decimal("1e999")));
  EXPECT_TRUE(std::isnan(*parse_decimal("NaN")));
  // The whole text must be one decimal number: spaces at either end, a second sign, hexadecimal
  // and a decimal comma are refused.
  for (const char* bad : {"", "N/A", " 1", "1 ", "+-1", "0x10", "1,5", "+"}) EXPECT_FALSE(parse_decimal(bad)) << bad;

  EXPECT_EQ(parse_unsigned_decimal("0"), 0u);
  EXPECT_EQ(parse_unsigned_decimal("+42"), 42u);
  // The largest 64-bit value, 2^64 - 1, is still read. The number one above it, in the list below,
  // gives nothing instead of wrapping round to 0.
  EXPECT_EQ(parse_unsigned_decimal("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  for (const char* bad : {"", "+", "-1", "1.0", "18446744073709551616", "N/A", " 1"})
    EXPECT_FALSE(parse_unsigned_decimal(bad)) << bad;
}

// The record expected when a document yields nothing but the file's size. Comparing whole records
// with it catches a field that was filled by mistake.
MediaInfo only_size(std::uint64_t size) {
  MediaInfo info;
  info.size = size;
  return info;
}

// The parsed document is dereferenced unchecked, so `json` must be valid JSON. The size comes from
// the caller and not from the document.
MediaInfo from(const char* json, std::uint64_t size = 7) {
  return media_info_from_probe(*base::parse_json_strict(json), size);
}

TEST(ProbeRecord, ValueRulesOfTheDocument) {
  // No format or streams: defaults and the size.
  EXPECT_EQ(from("{}"), only_size(7));
  // An array is valid JSON but no object; it has to give the defaults and not an exception.
  EXPECT_EQ(from("[1,2]"), only_size(7));
  EXPECT_EQ(from(R"({"format": {"duration": 3.5}})").duration, 0);  // a number, not a text

  // Audio only: no video fields, the audio still listed.
  const MediaInfo audio_only = from(R"({"format": {"duration": "2.5"}, "streams": [
      {"codec_type": "audio", "index": 0, "duration": "2.4", "nb_read_packets": "0", "nb_frames": "99"},
      {"codec_type": "audio", "index": 1, "channels": 1, "nb_frames": "N/A"},
      {"codec_type": "audio", "index": -1, "channels": "6", "nb_frames": "+12"},
      {"codec_type": "data", "index": 3}]})");
  // The length of the container is taken, not the 2.4 of its first stream.
  EXPECT_EQ(audio_only.duration, 2.5);
  EXPECT_EQ(audio_only.width, 0u);
  EXPECT_EQ(audio_only.fps, 0);
  EXPECT_EQ(audio_only.video_codec, "");
  ASSERT_EQ(audio_only.audio.size(), 3u);
  // The fields are index, channels, duration and frames. This stream names no channels and gets 2,
  // and its nb_read_packets goes before the 99 of nb_frames.
  EXPECT_EQ(audio_only.audio[0], (AudioStreamInfo{0, 2, 2.4, 0}));  // "0" packets counted: no fall-back
  EXPECT_EQ(audio_only.audio[1], (AudioStreamInfo{1, 1, 0, 0}));
  // Without nb_read_packets the count comes from nb_frames, where a leading plus sign is allowed.
  EXPECT_EQ(audio_only.audio[2], (AudioStreamInfo{0, 2, 0, 12}));   // negative index, text channels: defaults

  // The first video stream with a width wins; a fractional or negative
  // width counts as absent; a codec name must be a text.
  const MediaInfo video = from(R"({"streams": [
      {"codec_type": "video", "width": 0, "height": 10, "codec_name": "png"},
      {"codec_type": "video", "width": 1920, "height": 1080, "codec_name": "hevc",
       "avg_frame_rate": "0/0", "r_frame_rate": "60/1"},
      {"codec_type": "video", "width": 640, "height": 480, "codec_name": "h264"}]})");
  // The stream of width 0 is passed over as a whole, so neither its height of 10 nor its "png"
  // mixes with the values of the second stream.
  EXPECT_EQ(video.width, 1920u);
  EXPECT_EQ(video.height, 1080u);
  EXPECT_EQ(video.video_codec, "hevc");
  // An average of "0/0" reads as 0, which is outside the accepted range, so r_frame_rate supplies
  // the 60.
  EXPECT_EQ(video.fps, 60);
  EXPECT_EQ(from(R"({"streams": [{"codec_type": "video", "width": 1.5, "height": -2, "codec_name": 7}]})"),
            only_size(7));
  // A width beyond 32 bits wraps and is not clamped: 4294967297 - 4294967296 = 1. That is still a
  // width, so the stream is taken.
  EXPECT_EQ(from(R"({"streams": [{"codec_type": "video", "width": 4294967297, "height": 2}]})").width, 1u);

  // avg_frame_rate counts strictly between 0 and 241; r_frame_rate has no bound.
  auto fps = [](const char* avg, const char* r) {
    // The width of 2 is needed, as a stream without a width would be ignored together with its
    // rates. The joined text lives until the end of the full expression, long enough for from() to
    // parse it.
    return from(("{\"streams\": [{\"codec_type\": \"video\", \"width\": 2, \"avg_frame_rate\": \"" +
                 std::string(avg) + "\", \"r_frame_rate\": \"" + r + "\"}]}")
                    .c_str())
        .fps;
  };
  EXPECT_EQ(fps("240/1", "30/1"), 240);
  // 241 is the first rate refused, and the 1000 that replaces it is accepted although it is far
  // larger.
  EXPECT_EQ(fps("241/1", "1000/1"), 1000);
  EXPECT_EQ(fps("-5/1", "30/1"), 30);
  EXPECT_DOUBLE_EQ(fps("30000/1001", "60/1"), 30000.0 / 1001);
}

TEST(ProbeRecord, JsonFormKeepsTheKeyOrderAndWritesNonFiniteAsNull) {
  // The values go by position: duration, width, height, fps, codec, audio, size. A field moved or
  // added in MediaInfo shifts them.
  MediaInfo info{2.5, 320, 240, 30, "h264", {{1, 2, std::numeric_limits<double>::infinity(), 88}}, 1234};
  // The exact text pins the key order, and that a whole frame rate is written as 30.0. JSON has no
  // infinity, hence the null.
  EXPECT_EQ(base::dump_json(media_info_json(info)),
            R"({"duration":2.5,"width":320,"height":240,"fps":30.0,"videoCodec":"h264",)"
            R"("audio":[{"index":1,"channels":2,"duration":null,"frames":88}],"size":1234})");
}

// Throws when the file is missing, so an absent fixture fails the test and can't pass for a size.
std::uint64_t size_of(const std::string& path) { return std::filesystem::file_size(path); }

TEST(RunFfprobe, RealFixtures) {
  auto& media = MediaFixtures::get();
  {
    // The second argument asks for packet counting. Without it the frame numbers are those the
    // file's header states.
    const auto probed = run_ffprobe(media.h264(), false);
    ASSERT_TRUE(probed) << probed.error();
    const MediaInfo& i = probed.value();
    // Encoded sound ends on a packet boundary, so the length is only close to 2 s.
    EXPECT_NEAR(i.duration, 2.0, 0.1);
    EXPECT_EQ(i.width, 320u);
    EXPECT_EQ(i.height, 240u);
    EXPECT_DOUBLE_EQ(i.fps, 30);
    EXPECT_EQ(i.video_codec, "h264");
    ASSERT_EQ(i.audio.size(), 1u);
    // The index is the stream's number within the file, not among the sounds; the video is stream
    // 0.
    EXPECT_EQ(i.audio[0].index, 1u);
    EXPECT_EQ(i.audio[0].channels, 1u);
    EXPECT_GT(i.audio[0].frames, 80u);  // nb_frames of the MP4 header
    EXPECT_EQ(i.size, size_of(media.h264()));
  }
  {
    const auto probed = run_ffprobe(media.hevc(), false);
    ASSERT_TRUE(probed) << probed.error();
    EXPECT_EQ(probed.value().video_codec, "hevc");
    EXPECT_DOUBLE_EQ(probed.value().fps, 25);
    EXPECT_TRUE(probed.value().audio.empty());
  }
  {
    const auto probed = run_ffprobe(media.odd_size(), false);
    ASSERT_TRUE(probed) << probed.error();
    // Odd sizes come through as they are, not rounded to the even numbers many encoders want.
    EXPECT_EQ(probed.value().width, 333u);
    EXPECT_EQ(probed.value().height, 187u);
    EXPECT_DOUBLE_EQ(probed.value().fps, 24);
  }
  {
    const auto probed = run_ffprobe(media.two_audio(), false);
    ASSERT_TRUE(probed) << probed.error();
    ASSERT_EQ(probed.value().audio.size(), 2u);
    EXPECT_EQ(probed.value().audio[0].index, 1u);
    EXPECT_EQ(probed.value().audio[0].channels, 1u);
    EXPECT_EQ(probed.value().audio[1].index, 2u);
    EXPECT_EQ(probed.value().audio[1].channels, 2u);
  }
}

TEST(RunFfprobe, RawFragmentedMovieNeedsPacketCounting) {
  const std::string raw = MediaFixtures::get().fragmented_mov();
  const auto header = run_ffprobe(raw, false);
  ASSERT_TRUE(header) << header.error();
  ASSERT_EQ(header.value().audio.size(), 1u);
  EXPECT_EQ(header.value().audio[0].frames, 0u);  // a fragmented movie's header counts nothing

  const auto counted = run_ffprobe(raw, true);
  ASSERT_TRUE(counted) << counted.error();
  ASSERT_EQ(counted.value().audio.size(), 1u);
  // 2 × 44100 / 1024 is about 86 packets, so 80 leaves room for the edges.
  EXPECT_GT(counted.value().audio[0].frames, 80u);  // 2 s of 1024-sample AAC packets at 44.1 kHz
  EXPECT_EQ(counted.value().width, 320u);
  EXPECT_NEAR(counted.value().duration, 2.0, 0.1);
}

TEST(RunFfprobe, Failures) {
  // The tool's whole error output, trimmed.
  const auto truncated = run_ffprobe(MediaFixtures::get().truncated(), false);
  ASSERT_FALSE(truncated);
  // rfind from position 0 can match only at the very start, so this tests the prefix.
  EXPECT_EQ(truncated.error().rfind("无法读取视频信息：", 0), 0u) << truncated.error();
  EXPECT_NE(truncated.error().find("moov atom not found"), std::string::npos) << truncated.error();
  EXPECT_NE(truncated.error().back(), '\n');

  // No ffprobe where it is looked for: the start fails with exactly this text.
  {
    ScopedEnv missing(ffprobe_override_variable, "/nonexistent/ffprobe");
    const auto probed = probe_media_task(MediaFixtures::get().h264());
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error(), "无法运行 ffprobe");
  }

  // A stand-in whose output is no JSON, and one with a document lacking
  // everything: the reader's message, and defaults with the file's size.
  TempFolder dir;
  {
    // The script's path is a temporary string that dies at the end of this declaration, so the
    // pointer is good only while the constructor runs.
    ScopedEnv tool(ffprobe_override_variable,
                   test_support::write_script(dir / "garbage", "echo 'not json'\n").c_str());
    const auto probed = run_ffprobe(MediaFixtures::get().h264(), false);
    ASSERT_FALSE(probed);
    EXPECT_FALSE(probed.error().empty());
    EXPECT_EQ(probed.error().find("无法"), std::string::npos) << probed.error();
  }
  {
    ScopedEnv tool(ffprobe_override_variable, test_support::write_script(dir / "empty", "echo '{}'\n").c_str());
    const auto probed = run_ffprobe(MediaFixtures::get().h264(), false);
    ASSERT_TRUE(probed) << probed.error();
    EXPECT_EQ(probed.value(), only_size(size_of(MediaFixtures::get().h264())));
  }
}

TEST(RunFfprobe, PagePathsMustBeAbsoluteRegularFilesAndAreNeverOptionsOrProtocols) {
  TempFolder dir;
  // A stand-in that records its arguments, to see what reaches the tool.
  const auto args_file = dir / "args";
  // The script writes one argument per line and replaces the file on every run, so the file shows
  // the latest call. It then prints an empty document, which lets the probe succeed.
  ScopedEnv tool(ffprobe_override_variable,
                 test_support::write_script(dir / "probe", "printf '%s\\n' \"$@\" > '" + args_file.string() +
                                                               "'\necho '{}'\n")
                     .c_str());
  const std::string movie = MediaFixtures::get().h264();
  ASSERT_TRUE(probe_media_task(movie));
  // The "file:" prefix makes the tool take the rest as a file name, whatever dashes or colons it
  // holds.
  EXPECT_EQ(read_file(args_file),
            "-v\nerror\n-print_format\njson\n-show_format\n-show_streams\nfile:" + movie + "\n");
  ASSERT_TRUE(run_ffprobe(movie, true));
  EXPECT_NE(read_file(args_file).find("-show_streams\n-count_packets\nfile:"), std::string::npos);

  // Cleared so that the file can exist after the loop only if one of the refused paths reached the
  // tool.
  std::filesystem::remove(args_file);
  struct Case {
    std::string path;
    std::string message;
  };
  // "-i" and "concat:" fall under the same rule as a relative path, as they don't begin with a
  // slash. /dev/null exists but is a device, which shows that existence alone is not enough.
  for (const Case& c : std::vector<Case>{
           {"-i", "无法读取视频信息：路径必须是绝对路径：-i"},
           {"concat:/a.mp4|/b.mp4", "无法读取视频信息：路径必须是绝对路径：concat:/a.mp4|/b.mp4"},
           {"relative.mp4", "无法读取视频信息：路径必须是绝对路径：relative.mp4"},
           {"", "无法读取视频信息：路径必须是绝对路径："},
           {(dir / "missing.mp4").string(), "无法读取视频信息：文件不存在：" + (dir / "missing.mp4").string()},
           {dir.path().string(), "无法读取视频信息：不是普通文件：" + dir.path().string()},
           {"/dev/null", "无法读取视频信息：不是普通文件：/dev/null"},
       }) {
    const auto probed = probe_media_task(c.path);
    ASSERT_FALSE(probed) << c.path;
    EXPECT_EQ(probed.error(), c.message);
  }
  EXPECT_FALSE(std::filesystem::exists(args_file));  // the tool never ran
}

}  // namespace
