// Finishing raw recordings and recovering interrupted ones, on fixture
// movies made with the real ffmpeg: the mixed sound, the copied video, the
// index in front, the thumbnail, the GIF with its master, the library, and
// what is left on disk when a step fails.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>

#include "../commands/command_test_support.h"
#include "ffmpeg/find_tool.h"
#include "library/finalize_args.h"
#include "library/finalize_raw_recording.h"
#include "library/library_file.h"
#include "library/recording_name.h"
#include "library/recovery.h"
#include "media_fixtures.h"

namespace fs = std::filesystem;
using fixtures::Audio;

namespace {

// The list holds the stream indexes of the sounds to keep, and its length picks the form: none
// gives video alone, one is copied, two are mixed and encoded again. The video is copied in each
// case here.
TEST(FinalizeArgs, RemuxMapsEveryKeptTrackExplicitly) {
  using V = std::vector<std::string>;
  // An explicit -map turns off ffmpeg's own choice of streams, so nothing but the first video gets
  // in. +faststart puts the index before the media data, which the finishing test checks in the
  // boxes of a real file.
  EXPECT_EQ(library::remux_arguments("/r/a.mov", {}, "h264", "/v/a.mp4"),
            (V{"-i", "file:/r/a.mov", "-map", "0:v:0", "-c:v", "copy", "-movflags", "+faststart", "file:/v/a.mp4"}));
  // "0:2" is stream 2 of input 0, counted over the streams of every kind, not the second sound.
  EXPECT_EQ(library::remux_arguments("/r/a.mov", {2}, "h264", "/v/a.mp4"),
            (V{"-i", "file:/r/a.mov", "-map", "0:v:0", "-map", "0:2", "-c:a", "copy", "-c:v", "copy", "-movflags",
               "+faststart", "file:/v/a.mp4"}));
  // A filter works on decoded sound, so the mix can't be copied and is encoded as AAC. normalize=0
  // keeps amix from lowering each input, and duration=longest lets the mix run on after the
  // shorter track ends. The hvc1 tag is the form of HEVC in MP4 that Apple's players accept.
  EXPECT_EQ(library::remux_arguments("/r/a.mov", {1, 2}, "hevc", "/v/a.mp4"),
            (V{"-i", "file:/r/a.mov", "-map", "0:v:0", "-filter_complex",
               "[0:1][0:2]amix=inputs=2:duration=longest:normalize=0[aout]", "-map", "[aout]", "-c:a", "aac", "-b:a",
               "192k", "-c:v", "copy", "-tag:v", "hvc1", "-movflags", "+faststart", "file:/v/a.mp4"}));
}

TEST(FinalizeArgs, ThumbnailSeekAndGifWidth) {
  // The thumbnail is taken a tenth of the way in, at most 1 s and not before the start: 4 s gives
  // 0.4, while 10 s and 3600 s both give 1. 0.0123 / 10 = 0.00123 is written with three decimals
  // as 0.001. A negative or NaN length gives 0, so ffmpeg is not handed a useless position.
  for (const auto& [duration, text] : std::vector<std::pair<double, std::string>>{
           {4, "0.400"}, {0, "0.000"}, {10, "1.000"}, {3600, "1.000"}, {-2, "0.000"}, {0.0123, "0.001"},
           {std::numeric_limits<double>::quiet_NaN(), "0.000"}})
    EXPECT_EQ(library::thumbnail_seek_text(duration), text) << duration;
  // The width is the smaller of the movie's and the setting's, so a GIF is not enlarged: 1920
  // against 640 gives 640, 320 against 640 gives 320. A width of 1 is raised to 2.
  EXPECT_EQ(library::gif_request("/m.mp4", "/g.gif", 5, 1920, 640, 10, "high").width, 640u);
  EXPECT_EQ(library::gif_request("/m.mp4", "/g.gif", 5, 320, 640, 10, "high").width, 320u);
  EXPECT_EQ(library::gif_request("/m.mp4", "/g.gif", 5, 1, 640, 10, "high").width, 2u);
  const auto req = library::gif_request("/m.mp4", "/g.gif", 5, 320, 640, 12, "low");
  // The clip ends at the movie's full length, so the GIF covers the whole recording.
  EXPECT_EQ(req.end, 5);
  EXPECT_EQ(req.fps, 12u);
  EXPECT_TRUE(req.mute);
  EXPECT_EQ(req.format, "gif");
}

TEST(RecordingName, FillsTheTemplateAndFallsBackWhenNothingUsableIsLeft) {
  // std::tm counts years from 1900 and months from 0, so 125 and 2 mean March 2025.
  std::tm when{};
  when.tm_year = 125;
  when.tm_mon = 2;
  when.tm_mday = 7;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 9;
  // The name must be usable as a file name: slash and colon become dashes, and {time} is written
  // with dots in place of colons. A placeholder that isn't known stays as it was typed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"录屏 {date} {time}", "录屏 2025-03-07 14.05.09"},
      {"{datetime}", "20250307-140509"},
      {"a/b:{date}", "a-b-2025-03-07"},
      {"   ", "录屏"},
      {"...", "录屏"},  // nothing left once made safe
      {"{other} {date}", "{other} 2025-03-07"},
  };
  for (const auto& [name_template, name] : cases) EXPECT_EQ(library::recording_name(name_template, when), name);
  // A long template is cut on a character boundary, short enough for " 99.mp4".
  const std::string long_name = library::recording_name(std::string(300, 'x') + "录屏录屏录屏", when);
  // 255 bytes is the usual limit for one file name. The suffix leaves room for the number that a
  // name already taken receives.
  EXPECT_LE(long_name.size() + std::string(" 99.mp4").size(), 255u);
  EXPECT_EQ(long_name, std::string(200, 'x'));
  // 录 takes three bytes in UTF-8, so this name is 202 bytes long. A cut at 200 would split the
  // character, so it is dropped whole and 199 bytes remain.
  EXPECT_EQ(library::recording_name(std::string(199, 'x') + "录", when), std::string(199, 'x'));
}

TEST(Recovery, FrameRatesAreRoundedIntoRange) {
  EXPECT_EQ(library::recovered_fps(29.97), 30u);
  EXPECT_EQ(library::recovered_fps(0.5), 1u);
  EXPECT_EQ(library::recovered_fps(59.4), 59u);
  EXPECT_EQ(library::recovered_fps(-3), 0u);
  // Converting a double that doesn't fit into an unsigned integer is undefined in C++, so the
  // value must be limited to the largest 32-bit number before the conversion.
  EXPECT_EQ(library::recovered_fps(1e12), 4294967295u);
  EXPECT_EQ(library::recovered_fps(std::numeric_limits<double>::quiet_NaN()), 0u);
}

// Runs the finishing code against folders inside the test's temporary directory and records the
// events it sends. The fixed template "rec" makes file names predictable, and lets a second
// recording in the same test meet a name already taken.
class Finishing : public test_support::CommandTest {
 protected:
  Finishing() {
    videos_ = dir_.path() / "Videos";
    raw_ = dir_.path() / "data" / "raw";
    {
      // The guard on the settings ends with this block, so it is no longer held when the finishing
      // code reads them.
      auto settings = state_->user_settings.write();
      settings->save_dir = videos_.string();
      settings->file_name_template = "rec";
      settings->gif_width = 160;
      settings->gif_fps = 10;
      settings->gif_quality = "low";
    }
    app_->bind_hooks([this](state::AppHooks& hooks) {
      // May be called from whichever thread finishes a recording, hence the lock. Name and payload
      // are joined by a space, so one comparison checks both.
      hooks.emit_to_windows = [this](std::string_view name, std::string_view payload) {
        std::lock_guard lock(events_mutex_);
        events_.emplace_back(std::string(name) + " " + std::string(payload));
        return true;
      };
    });
  }

  // Fills in just the id and the output format. It returns an optional because that is what the
  // finishing call and the session hold, where an empty one means that no session is known.
  std::optional<session::SessionRecord> record(const std::string& id, const std::string& format) {
    session::SessionRecord r;
    r.recording_id = id;
    r.request.format = format;
    return r;
  }

  // Returns a copy made under the lock, so a test can go on reading it while the library changes.
  std::vector<library::RecordingItem> items() {
    auto library = state_->recordings.lock();
    return library->items;
  }

  std::vector<std::string> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  // A folder that doesn't exist gives an empty list and no exception, so an empty result does not
  // prove that the folder is there. The names are sorted because a directory is read in no fixed
  // order.
  std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path videos_, raw_;
  std::mutex events_mutex_;
  std::vector<std::string> events_;
};

TEST_F(Finishing, MixesTheSoundCopiesTheVideoAndListsTheItemFirst) {
  const std::string id = "3f2c9a1e-6b0d-4c1e-9a57-0b8e2d4f6a13";
  const fs::path raw = raw_ / (id + ".mov");
  fixtures::make_raw_movie(raw, 3, Audio::mixed_with_empty);
  // Taken before finishing, because a successful finish deletes the raw movie.
  const auto raw_hashes = fixtures::video_packet_hashes(raw);
  ASSERT_FALSE(raw_hashes.empty());
  {
    auto library = state_->recordings.lock();  // an older item with the same id is replaced
    library->items.push_back(library::RecordingItem{id, "old", "/x.mp4", "/x.mp4", 1, 1, 1, 1, 1, 1, "", false, "h264", {}});
  }

  const auto done = library::finalize_raw_recording(app_, raw.string(), 320, 240, 3.0, 30, "h264", record(id, "mp4"));
  ASSERT_TRUE(done) << done.error();
  const library::RecordingItem& item = done.value();
  const fs::path mp4 = videos_ / "rec.mp4";
  EXPECT_EQ(item.id, id);
  EXPECT_EQ(item.name, "rec");
  EXPECT_EQ(item.path, mp4.string());
  EXPECT_EQ(item.output, mp4.string());
  // The size is that of the finished file, not of the raw movie.
  EXPECT_EQ(item.size, fs::file_size(mp4));
  EXPECT_EQ(item.width, 320u);
  EXPECT_EQ(item.height, 240u);
  EXPECT_EQ(item.fps, 30u);
  EXPECT_TRUE(item.has_audio);
  EXPECT_NEAR(item.duration, 3.0, 0.1);
  EXPECT_TRUE(item.exports.empty());
  EXPECT_FALSE(fs::exists(raw));

  const auto probed = fixtures::probe(mp4);
  const auto audio = fixtures::streams_of(probed, "audio");
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0]["codec_name"], "aac");
  EXPECT_EQ(audio[0]["channels"], 2);  // the stereo and the mono track mixed
  EXPECT_NEAR(std::stod(audio[0]["duration"].get<std::string>()), 3.0, 0.1);  // the whole length
  // Equal packet hashes prove that the video was copied; encoding it again would change the
  // packets.
  EXPECT_EQ(fixtures::video_packet_hashes(mp4), raw_hashes);
  const auto boxes = fixtures::top_level_boxes(mp4);
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_TRUE(moov != boxes.end() && mdat != boxes.end());
  // The iterators are compared as positions in the file. Both boxes must have been found first, or
  // end() would take part in the comparison.
  EXPECT_LT(moov, mdat);

  // The thumbnail is named after the id and not after the recording's name.
  const fs::path thumb = dir_.path() / "data" / "thumbs" / (id + ".jpg");
  EXPECT_EQ(item.thumb, thumb.string());
  const auto thumb_video = fixtures::streams_of(fixtures::probe(thumb), "video");
  ASSERT_EQ(thumb_video.size(), 1u);
  // The picture is enlarged from 320x240 to a width of 640, and the height follows in proportion.
  EXPECT_EQ(thumb_video[0]["width"], 640);
  EXPECT_EQ(thumb_video[0]["height"], 480);

  const auto listed = items();
  // One entry, not two: the older item of the same id is gone.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], item);
  // The file on disk must hold the same items as the library in memory, so a restart would lose
  // nothing.
  EXPECT_EQ(library::read_library_file(dir_.path() / "data" / "library.json"), listed);
  EXPECT_TRUE(events().empty());  // finishing sends nothing for an MP4
}

TEST_F(Finishing, OneTrackIsCopiedAndNoSoundGivesNoAudio) {
  const fs::path mono = raw_ / "mono.mov";
  fixtures::make_raw_movie(mono, 2, Audio::mono);
  const auto first = library::finalize_raw_recording(app_, mono.string(), 320, 240, 2.0, 30, "h264", std::nullopt);
  ASSERT_TRUE(first) << first.error();
  const auto audio = fixtures::streams_of(fixtures::probe(first.value().output), "audio");
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0]["channels"], 1);  // copied, not mixed
  // 36 characters is the length of a UUID in text form: 32 digits and 4 hyphens.
  EXPECT_EQ(first.value().id.size(), 36u);  // a new id without a session record

  const fs::path silent = raw_ / "silent.mov";
  fixtures::make_raw_movie(silent, 2, Audio::none);
  const auto second = library::finalize_raw_recording(app_, silent.string(), 320, 240, 2.0, 30, "h264", std::nullopt);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second.value().has_audio);
  EXPECT_TRUE(fixtures::streams_of(fixtures::probe(second.value().output), "audio").empty());
  // Finished in the same second under the same template: a name of its own.
  EXPECT_EQ(second.value().output, (videos_ / "rec 2.mp4").string());
  ASSERT_EQ(items().size(), 2u);
  // New items go to the front, so the recording finished last is listed first.
  EXPECT_EQ(items()[0].id, second.value().id);
}

TEST_F(Finishing, AGifRecordingKeepsItsMasterInMasters) {
  const std::string id = "11111111-2222-4333-8444-555555555555";
  const fs::path raw = raw_ / (id + ".mov");
  fixtures::make_raw_movie(raw, 2, Audio::stereo_and_mono);
  const auto done = library::finalize_raw_recording(app_, raw.string(), 320, 240, 2.0, 30, "h264", record(id, "gif"));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done.value().output, (videos_ / "rec.gif").string());
  // For a GIF the two paths differ: `output` is what the user gets in the videos folder, `path` is
  // the MP4 master kept in the data folder. With an MP4 recording they are the same file.
  EXPECT_EQ(done.value().path, (dir_.path() / "data" / "masters" / "rec.mp4").string());
  EXPECT_EQ(done.value().size, fs::file_size(videos_ / "rec.gif"));
  const auto gif = fixtures::streams_of(fixtures::probe(videos_ / "rec.gif"), "video");
  ASSERT_EQ(gif.size(), 1u);
  EXPECT_EQ(gif[0]["codec_name"], "gif");
  // The setting of 160 applies, being smaller than the movie's 320.
  EXPECT_EQ(gif[0]["width"], 160);
  // The payload is JSON, so the text arrives with its quotation marks.
  EXPECT_EQ(events(), std::vector<std::string>{"rec://finalizing \"正在生成 GIF…\""});
}

TEST_F(Finishing, AFailedGifStillKeepsTheRecording) {
  const std::string id = "11111111-2222-4333-8444-666666666666";
  const fs::path raw = raw_ / (id + ".mov");
  fixtures::make_raw_movie(raw, 2, Audio::mono);
  // A length too short for a clip: the GIF step fails with 片段太短.
  const auto done = library::finalize_raw_recording(app_, raw.string(), 320, 240, 0.01, 30, "h264", record(id, "gif"));
  // The call still succeeds, because the movie itself was saved; the failed GIF is reported by an
  // event alone.
  ASSERT_TRUE(done) << done.error();
  // Without a GIF the MP4 becomes the output and lies in the videos folder, as if MP4 had been
  // asked for. No second copy stays among the masters.
  EXPECT_EQ(done.value().output, (videos_ / "rec.mp4").string());
  EXPECT_EQ(done.value().path, done.value().output);
  EXPECT_TRUE(fs::exists(videos_ / "rec.mp4"));
  EXPECT_EQ(files_in(videos_), std::vector<std::string>{"rec.mp4"});  // no GIF left behind
  EXPECT_TRUE(files_in(dir_.path() / "data" / "masters").empty());
  EXPECT_EQ(items().size(), 1u);
  const auto sent = events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "rec://finalizing \"正在生成 GIF…\"");
  EXPECT_EQ(sent[1], R"(rec://error {"code":"finalize_failed","message":"生成 GIF 失败：片段太短"})");
}

TEST_F(Finishing, TwoRecordingsFinishedAtOnceNeverShareAFile) {
  fixtures::make_raw_movie(raw_ / "one.mov", 1, Audio::mono);
  fixtures::make_raw_movie(raw_ / "two.mov", 1, Audio::none);
  // Each thread writes its own variable, so these need no lock. The jthreads join at the end of
  // the block below, before either result is read.
  std::optional<shell::Result<library::RecordingItem>> first, second;
  {
    std::jthread a([&] { first = library::finalize_raw_recording(app_, (raw_ / "one.mov").string(), 320, 240, 1, 30, "h264", std::nullopt); });
    std::jthread b([&] { second = library::finalize_raw_recording(app_, (raw_ / "two.mov").string(), 320, 240, 1, 30, "h264", std::nullopt); });
  }
  ASSERT_TRUE(first && *first) << first->error();
  ASSERT_TRUE(second && *second) << second->error();
  EXPECT_NE(first->value().output, second->value().output);
  // Which recording gets the plain name depends on timing, so just the set of names is checked.
  // "rec 2.mp4" sorts first because a space comes before a dot.
  EXPECT_EQ(files_in(videos_), (std::vector<std::string>{"rec 2.mp4", "rec.mp4"}));
  // One source has sound and the other has none, so a file overwritten by the other recording
  // would show here.
  EXPECT_TRUE(fixtures::streams_of(fixtures::probe(first->value().output), "audio").size() == 1);
  EXPECT_TRUE(fixtures::streams_of(fixtures::probe(second->value().output), "audio").empty());
  EXPECT_EQ(items().size(), 2u);
}

TEST_F(Finishing, RecoveryKeepsAnHevcMovieHevc) {
  fixtures::make_raw_movie(raw_ / "h.mov", 1, Audio::mono, "320x240", 25, "hevc");
  // Returns how many movies were recovered, not how many were found; a movie that fails is left
  // out of the number.
  EXPECT_EQ(library::recover_recordings_task(app_), 1u);
  const auto listed = items();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].codec, "hevc");
  // The fixture runs at 25 frames a second, so the rate must have come from the movie itself.
  EXPECT_EQ(listed[0].fps, 25u);
  const auto video = fixtures::streams_of(fixtures::probe(listed[0].output), "video");
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0]["codec_tag_string"], "hvc1");
  EXPECT_NE(listed[0].id, "h");  // recovery gives a new id
}

// Points the program's ffmpeg at another program for one scope.
class ScopedFfmpeg {
 public:
  // The environment belongs to the whole process, so create this while no other thread is starting
  // ffmpeg. The destructor removes the variable and doesn't bring back an earlier value, so two of
  // these must not be nested.
  explicit ScopedFfmpeg(const char* program) { ::setenv(ffmpeg::ffmpeg_override_variable, program, 1); }
  ~ScopedFfmpeg() { ::unsetenv(ffmpeg::ffmpeg_override_variable); }
  // A copy would unset the variable when it is destroyed, while the first object is still meant to
  // be in force.
  ScopedFfmpeg(const ScopedFfmpeg&) = delete;
  ScopedFfmpeg& operator=(const ScopedFfmpeg&) = delete;
};

TEST_F(Finishing, AFailedProbeOrRemuxKeepsTheRawMovieAndLeavesNoMp4) {
  const fs::path junk = raw_ / "junk.mov";
  {
    fs::create_directories(raw_);
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the probe reads them.
    std::ofstream(junk) << std::string(10000, 'j');
  }
  const auto probe_failed = library::finalize_raw_recording(app_, junk.string(), 1, 1, 1, 30, "h264", std::nullopt);
  ASSERT_FALSE(probe_failed);
  EXPECT_TRUE(probe_failed.error().starts_with("无法读取视频信息：")) << probe_failed.error();
  EXPECT_TRUE(fs::exists(junk));
  EXPECT_TRUE(files_in(videos_).empty());

  const fs::path raw = raw_ / "good.mov";
  fixtures::make_raw_movie(raw, 1, Audio::mono);
  // Replaces ffmpeg alone, so ffprobe still reads the good movie and the failure falls in the
  // remux. /bin/false exits with 1 and prints nothing, which is why the message below is the one
  // for an unknown error.
  ScopedFfmpeg failing("/bin/false");
  const auto remux_failed = library::finalize_raw_recording(app_, raw.string(), 1, 1, 1, 30, "h264", std::nullopt);
  ASSERT_FALSE(remux_failed);
  EXPECT_EQ(remux_failed.error(), "处理失败：未知错误");
  EXPECT_TRUE(fs::exists(raw));
  EXPECT_TRUE(files_in(videos_).empty());
  EXPECT_TRUE(items().empty());
}

// Sets up movies that can be recovered beside files that must be passed over, then asks twice:
// first while a session claims live.mov, and again after that session has ended.
TEST_F(Finishing, RecoveryFinishesLeftOverMoviesAndLeavesTheLiveOneAlone) {
  fixtures::make_raw_movie(raw_ / "a.mov", 2, Audio::stereo_and_mono);
  fixtures::make_raw_movie(raw_ / "full.mov", 6, Audio::mono, "320x240", 30);
  {
    // A recording cut off mid-way: the first part of its bytes.
    const auto whole = fs::file_size(raw_ / "full.mov");
    std::ifstream in(raw_ / "full.mov", std::ios::binary);
    std::string bytes(whole / 2, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(raw_ / "cut.mov", std::ios::binary) << bytes;
    // The complete movie has to go, or it would be counted as one more recording to recover.
    fs::remove(raw_ / "full.mov");
  }
  // This file and the next two are not even counted: one is too small, one has its extension in
  // capitals and one is no movie. junk.mov has the right name and enough bytes, so it is counted
  // and fails only when it is read.
  std::ofstream(raw_ / "small.mov") << std::string(4096, 's');
  std::ofstream(raw_ / "upper.MOV") << std::string(10000, 'u');
  std::ofstream(raw_ / "notes.txt") << std::string(10000, 'n');
  std::ofstream(raw_ / "junk.mov") << std::string(10000, 'j');
  fixtures::make_raw_movie(raw_ / "live.mov", 1, Audio::none);

  // While a recording runs: its movie is not counted and nothing is taken.
  {
    // The lock is released at the end of the block, before the commands below look at the session.
    auto session = state_->session.lock();
    session->phase = session::RecPhase::recording;
    session->session_record = record("live", "mp4");
  }
  EXPECT_EQ(call("pending_recoveries").answer->body, "3");  // a, cut, junk; not live
  EXPECT_EQ(call("recover_recordings").answer->body, "0");
  EXPECT_TRUE(fs::exists(raw_ / "a.mov"));
  // The change event was sent although nothing was recovered, and the raw movies are still in
  // place.
  EXPECT_EQ(events(), std::vector<std::string>{"library://changed null"});

  {
    auto session = state_->session.lock();
    // With the session gone live.mov has no owner, so it now counts as left over like the others.
    session->phase = session::RecPhase::idle;
    session->session_record.reset();
  }
  EXPECT_EQ(library::recover_recordings_task(app_), 3u);  // a, cut and live; junk fails
  // The junk movie stays on disk after its failure and is offered again.
  EXPECT_EQ(call("pending_recoveries").answer->body, "1");
  EXPECT_TRUE(fs::exists(raw_ / "junk.mov"));
  EXPECT_FALSE(fs::exists(raw_ / "a.mov"));
  // One more event for the second recovery as a whole, not one for each movie.
  EXPECT_EQ(events().size(), 2u);

  const auto listed = items();
  ASSERT_EQ(listed.size(), 3u);
  for (const auto& item : listed) {
    EXPECT_EQ(item.fps, 30u);
    EXPECT_EQ(item.codec, "h264");
    EXPECT_TRUE(fs::exists(item.output)) << item.output;
    // Plays to its end (the cut movie's last, half-written frame may be
    // reported as damaged, as any player would).
    fixtures::run_tool({"ffmpeg", "-v", "quiet", "-i", item.output, "-f", "null", "-"});
  }
  // The cut movie keeps what was written before the cut.
  const auto cut = std::find_if(listed.begin(), listed.end(), [](const auto& i) { return i.duration > 2.4 && i.duration < 5.9; });
  // The other two movies last 2 s and 1 s, so a length between 2.4 s and 5.9 s can belong only to
  // the one cut from 6 s.
  ASSERT_NE(cut, listed.end());
  // The full movie has about 6 × 30 = 180 frames. The bound is low on purpose, as half the bytes
  // need not hold half the frames.
  EXPECT_GT(fixtures::video_packet_hashes(cut->output).size(), 10u);
}

}  // namespace
