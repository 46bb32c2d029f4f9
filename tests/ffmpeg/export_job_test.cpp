// Export jobs through the commands, as the editor page runs them: the events,
// the files they leave, cancellation, and the library's record of exports.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "../commands/command_test_support.h"
#include "base/json_util.h"
#include "ffmpeg/export_args.h"
#include "ffmpeg/export_job.h"
#include "ffmpeg/find_tool.h"
#include "media_fixtures.h"
#include "state/app_state.h"

namespace {

using test_support::MediaFixtures;
using test_support::rejection_of;
using test_support::write_script;
using test_support::ffmpeg_children;
using test_support::process_gone;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

struct Event {
  std::string name;
  Json payload;
  // Taken when the hook records the event, so a latency measured from it does not include the time
  // the test thread needs to wake.
  Clock::time_point at;
  // Json sorts the keys of an object, so the order in which they were sent can be checked only
  // from this text.
  std::string text;  // the payload as sent
};

// Every event the core sends, from any thread. The hook keeps the record
// alive, so a late event never reaches a dropped log.
class EventLog {
 public:
  void attach(state::App& app) {
    app.bind_hooks([record = record_](state::AppHooks& hooks) {
      hooks.emit_to_windows = [record](std::string_view name, std::string_view payload) {
        std::lock_guard lock(record->mutex);
        record->events.push_back(
            {std::string(name), *base::parse_json_strict(payload), Clock::now(), std::string(payload)});
        // Wakes all waiters, since each waits for its own condition and rescans the log to see
        // whether this event was the one.
        record->changed.notify_all();
        return true;
      };
    });
  }

  // The job's export://done or export://error, waiting up to two minutes.
  Event wait_final(const std::string& job) {
    // The lock is held from the search to the return. Without it, another thread could append to
    // the vector and leave `found` pointing into freed storage.
    std::unique_lock lock(record_->mutex);
    const Event* found = nullptr;
    // The scan starts at the first event each time, so a final event that came before this call is
    // found at once.
    record_->changed.wait_for(lock, std::chrono::minutes(2), [&] {
      for (const Event& e : record_->events)
        if ((e.name == "export://done" || e.name == "export://error") && e.payload["jobId"] == job) found = &e;
      return found != nullptr;
    });
    // After a timeout the caller gets an event with an empty name, which then fails its own check
    // of the name as well.
    if (!found) {
      ADD_FAILURE() << "no final event for " << job;
      return {};
    }
    // Returns a copy, made before the lock is released.
    return *found;
  }

  // Waits for the job's first progress event above `fraction`.
  bool wait_progress(const std::string& job, double fraction) {
    std::unique_lock lock(record_->mutex);
    // The comparison is strict: with a fraction of 0.0 a report of exactly 0 does not count, so a
    // true result means that some work has been done. False means that a minute passed without
    // such an event.
    return record_->changed.wait_for(lock, std::chrono::minutes(1), [&] {
      for (const Event& e : record_->events)
        if (e.name == "export://progress" && e.payload["jobId"] == job && e.payload["progress"] > fraction)
          return true;
      return false;
    });
  }

  // The job's events so far, in order of arrival. The is_object test comes first because value()
  // throws on a payload that is not an object; an object without a jobId just fails to match.
  std::vector<Event> of(const std::string& job) {
    std::lock_guard lock(record_->mutex);
    std::vector<Event> out;
    for (const Event& e : record_->events)
      if (e.payload.is_object() && e.payload.value("jobId", "") == job) out.push_back(e);
    return out;
  }

 private:
  struct Record {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;
  };
  // Shared with the hook, which may outlive this log.
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// Adds to the command fixture the pieces an export test needs: a request builder, a start that
// returns the job id, a run that waits for the outcome, and an optional fake ffmpeg.
class ExportJobs : public test_support::CommandTest {
 protected:
  // Hooked up before the test body, so not even the first event of a job can be missed.
  ExportJobs() { events_.attach(*app_); }

  // A request with the fields that every test sends; width and fps are left out for a test to add.
  // A start and end of 0 are accepted, although a clip from 1.0 to 1.04 is refused as too short.
  Json request(const std::string& source, const std::string& output, const std::string& format = "mp4") {
    return Json{{"source", source}, {"output", output}, {"format", format}, {"start", 0}, {"end", 0},
                {"quality", "high"}, {"mute", false}};
  }

  // start_export; the job id.
  std::string start(const Json& req, const Json& recording_id = nullptr) {
    const auto out = call("start_export", base::dump_json(Json{{"req", req}, {"recordingId", recording_id}}));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot be used in a function that returns a string. The early return below does that work
    // instead.
    EXPECT_TRUE(out.answer && out.answer->kind == shell::IpcAnswer::Kind::json) << rejection_of(out.answer);
    if (!out.answer) return {};
    const Json id = Json::parse(out.answer->body);
    EXPECT_TRUE(id.is_string());
    return id.is_string() ? id.get<std::string>() : std::string();
  }

  Event run(const Json& req, const Json& recording_id = nullptr) { return events_.wait_final(start(req, recording_id)); }

  // The guard that lock() returns dies at the end of this expression, so the answer holds only for
  // that moment.
  bool registered(const std::string& job) { return state_->export_jobs.lock()->count(job) > 0; }

  // The folder's entries, names only, sorted.
  static std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    // Directory iteration has no defined order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // A stand-in ffmpeg that notes each run in `marker`, and writes into its
  // output (the last argument) before failing as the script says.
  void stand_in_ffmpeg(const std::string& then) {
    // The marker is the proof of a run: the script appends to it before doing anything else, so
    // even a run that fails leaves it behind.
    marker_ = dir_.path() / "ffmpeg-ran";
    // The loop in the script leaves the last argument in `last`, and the expansion strips a
    // leading "file:", so that file:/x/clip.mp4 is written as /x/clip.mp4. The partial output is
    // written whatever `then` goes on to do, including when it exits with 0.
    tool_.emplace(ffmpeg::ffmpeg_override_variable,
                  write_script(dir_.path() / "fake-ffmpeg",
                               "echo run >> '" + marker_.string() +
                                   "'\nfor a; do last=$a; done\necho partial > \"${last#file:}\"\n" + then)
                      .c_str());
  }
  bool ffmpeg_ran() const { return !marker_.empty() && std::filesystem::exists(marker_); }

  EventLog events_;
  std::filesystem::path marker_;
  std::optional<ScopedEnv> tool_;
};

// The top-level box types of an MP4 file, in order.
std::vector<std::string> top_level_boxes(const std::string& path) {
  // Each box begins with a 4-byte big-endian size, which counts the header too, and a 4-byte type.
  // A first box of size 32 therefore puts the next header at offset 32.
  const std::string data = read_file(path);
  std::vector<std::string> types;
  std::size_t pos = 0;
  while (pos + 8 <= data.size()) {
    // Goes through unsigned char because a plain char may be signed: a byte of 0xF0 would
    // otherwise widen to a huge number and spoil the size.
    auto byte = [&](std::size_t i) { return std::uint64_t(static_cast<unsigned char>(data[i])); };
    std::uint64_t size = byte(pos) << 24 | byte(pos + 1) << 16 | byte(pos + 2) << 8 | byte(pos + 3);
    types.push_back(data.substr(pos + 4, 4));
    // A size of 1 says that the real size is in the 8 bytes after the type.
    if (size == 1 && pos + 16 <= data.size()) {
      size = 0;
      for (int i = 0; i < 8; ++i) size = size << 8 | byte(pos + 8 + i);
    }
    // A size below 8 cannot cover its own header. It is either 0, meaning that the box runs to the
    // end of the file, or damage; a step of 0 would also loop for ever. The type has been recorded
    // by then.
    if (size < 8) break;
    pos += size;
  }
  return types;
}

TEST_F(ExportJobs, Mp4ProgressEndsAtOneThenDoneWithTheIndexInFront) {
  const std::string source = MediaFixtures::get().h264();  // its index is at the end
  // The source must have its index last, or finding it in front of the output would prove nothing
  // about the export.
  ASSERT_EQ(top_level_boxes(source).back(), "moov");
  // Neither folder exists yet, so a finished export also shows that missing parents are created.
  const auto output = dir_.path() / "exports" / "new folder" / "clip.mp4";
  Json req = request(source, output.string());
  req["width"] = 160;  // re-encoded, so that progress flows
  const std::string job = start(req);
  const Event final = events_.wait_final(job);
  ASSERT_EQ(final.name, "export://done") << final.payload.dump();

  const auto events = events_.of(job);
  std::vector<Json> progress;
  for (const Event& e : events)
    if (e.name == "export://progress") progress.push_back(e.payload);
  ASSERT_GE(progress.size(), 2u);
  for (std::size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i]["stage"], "正在导出");
    if (i > 0) {
      // A step must be at least half a percent, except that a report of 1 may follow its
      // predecessor more closely.
      EXPECT_TRUE(progress[i]["progress"].get<double>() >= 1 ||
                  progress[i]["progress"].get<double>() - progress[i - 1]["progress"].get<double>() >= 0.005);
    }
  }
  EXPECT_EQ(progress.back()["progress"], 1.0);
  EXPECT_EQ(progress.back()["eta"], 0.0);
  EXPECT_EQ(events.back().name, "export://done");
  EXPECT_EQ(final.payload["path"], output.string());
  EXPECT_EQ(final.payload["size"], std::filesystem::file_size(output));
  EXPECT_GT(final.payload["elapsed"].get<double>(), 0);
  auto keys_of = [](const std::string& text) {
    std::vector<std::string> keys;
    // ordered_json keeps the keys as they came. Text that does not parse becomes null, which has
    // no items, so the key check fails instead of crashing.
    const nlohmann::ordered_json value = base::parse_ordered_json_strict(text).value_or(nullptr);
    for (const auto& [key, member] : value.items()) keys.push_back(key);
    return keys;
  };
  EXPECT_EQ(keys_of(final.text), (std::vector<std::string>{"jobId", "path", "size", "elapsed"}));
  EXPECT_EQ(keys_of(events.front().text), (std::vector<std::string>{"jobId", "progress", "eta", "stage"}));

  // Checked right after the final event with no further wait, so a job has to leave the registry
  // before it announces its end.
  EXPECT_FALSE(registered(job));
  EXPECT_EQ(names_in(output.parent_path()), std::vector<std::string>{"clip.mp4"});  // no part file left
  const auto boxes = top_level_boxes(output.string());
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  // Both iterators point into the same vector, so the smaller one is the box that comes first in
  // the file.
  EXPECT_LT(moov, mdat);
}

TEST_F(ExportJobs, HevcKeepsItsFamilyAndTagWhenCopiedAndWhenReencoded) {
  const std::string source = MediaFixtures::get().hevc();
  const auto copied = dir_.path() / "copy.mov";
  const auto scaled = dir_.path() / "scaled.mp4";
  // No width is asked for, so the video can be copied; the 320 that ffprobe reports below is the
  // source's own width.
  ASSERT_EQ(run(request(source, copied.string(), "mov")).name, "export://done");
  Json req = request(source, scaled.string());
  // Half the source's width, which a stream copy cannot deliver, so this one has to be encoded
  // again.
  req["width"] = 160;
  req["quality"] = "low";
  const Event final = run(req);
  ASSERT_EQ(final.name, "export://done") << final.payload.dump();
  for (const auto& file : {copied, scaled}) {
    // Asks about the first video stream only and drops the section name, which leaves one line
    // such as hevc,hvc1,160.
    const auto out = base::run_process({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=codec_name,codec_tag_string,width", "-of", "csv=p=0", file.string()});
    ASSERT_TRUE(out && out->status.success());
    EXPECT_EQ(out->out, file == copied ? "hevc,hvc1,320\n" : "hevc,hvc1,160\n");
  }
}

TEST_F(ExportJobs, GifIsTheOneGraphsGifAndLeavesNoPalette) {
  const std::string source = MediaFixtures::get().h264();  // before the fixtures' folder would go to TMPDIR
  TempFolder tmp;
  // Points temporary files at an empty folder of the test's own, so that anything left behind
  // shows up in its listing.
  ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  const auto output = dir_.path() / "clip.gif";
  Json req = request(source, output.string(), "gif");
  req["start"] = 0.5;
  req["end"] = 1.5;
  req["fps"] = 10;
  req["quality"] = "medium";
  const std::string job = start(req);
  const Event final = events_.wait_final(job);
  ASSERT_EQ(final.name, "export://done") << final.payload.dump();
  EXPECT_TRUE(names_in(tmp.path()).empty());  // the palette is gone

  std::vector<double> fractions;
  for (const Event& e : events_.of(job)) {
    if (e.name != "export://progress") continue;
    EXPECT_EQ(e.payload["stage"], "正在生成 GIF");
    fractions.push_back(e.payload["progress"]);
  }
  ASSERT_FALSE(fractions.empty());
  // The two passes share one scale, so the fraction must not fall back when the second begins.
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_EQ(fractions.back(), 1.0);

  // The single split/palettegen/paletteuse graph, run directly.
  const auto reference = dir_.path() / "reference.gif";
  // The reference uses the values the request should lead to: 0.5 to 1.5 becomes a seek to 0.500
  // and a length of 1.000, medium quality becomes 192 colours, and the missing width becomes the
  // source's 320.
  ASSERT_TRUE(test_support::run_real_ffmpeg(
      {"-ss", "0.500", "-t", "1.000", "-i", source, "-filter_complex",
       "[0:v]fps=10,scale=320:-2:flags=lanczos,split[a][b];[a]palettegen=max_colors=192:stats_mode=diff[p];[b][p]"
       "paletteuse=dither=bayer:bayer_scale=3:diff_mode=rectangle",
       "-an", "-loop", "0", "-f", "gif", reference.string()}));
  // Byte for byte, so a change to the filters, the palette or the loop setting on either side
  // breaks this test.
  EXPECT_EQ(read_file(output), read_file(reference));
  EXPECT_EQ(read_file(output).substr(0, 6), "GIF89a");
}

TEST_F(ExportJobs, TheGifsPalettePassShowsProgressFromTheSourceItReads) {
  const std::string source = MediaFixtures::get().long_movie(20);
  Json req = request(source, (dir_.path() / "long.gif").string(), "gif");
  req["width"] = 320;
  req["fps"] = 5;
  const std::string job = start(req);
  const Event final = events_.wait_final(job);
  ASSERT_EQ(final.name, "export://done") << final.payload.dump();
  std::vector<double> fractions;
  for (const Event& e : events_.of(job))
    if (e.name == "export://progress") fractions.push_back(e.payload["progress"]);
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  // Some come from the palette pass, which writes nothing until it ends.
  EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(),
                          [](double f) { return f > 0 && f < ffmpeg::gif_palette_pass_share; }));
  EXPECT_EQ(fractions.back(), 1.0);
}

TEST_F(ExportJobs, AGifCancelsInEitherPassAndNeverLeavesItsPalette) {
  const std::string source = MediaFixtures::get().long_movie(20);  // before TMPDIR moves
  TempFolder tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  const double share = ffmpeg::gif_palette_pass_share;
  // One round for each pass: progress above 0.0 is first seen while the palette is being made, and
  // progress above the share means that the second pass has begun.
  for (const double after : {0.0, share}) {
    const auto output = dir_.path() / "cancelled.gif";
    Json req = request(source, output.string(), "gif");
    req["width"] = 320;
    const std::string job = start(req);
    ASSERT_TRUE(events_.wait_progress(job, after)) << after;
    ASSERT_EQ(call("cancel_export", base::dump_json(Json{{"jobId", job}})).answer->body, "null");
    const Event final = events_.wait_final(job);
    ASSERT_EQ(final.name, "export://error") << after;
    EXPECT_EQ(final.payload["message"], "已取消");
    // Cancelled in the pass that was running when the flag was set.
    double last = 0;
    for (const Event& e : events_.of(job))
      if (e.name == "export://progress") last = e.payload["progress"];
    // In the first round `after` is 0, so the last fraction must not have passed the share; in the
    // second it must have.
    EXPECT_EQ(last > share, after > 0) << last;
    EXPECT_TRUE(names_in(tmp.path()).empty()) << after;
    EXPECT_FALSE(std::filesystem::exists(output));
    for (const auto& name : names_in(dir_.path())) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  }
}

TEST_F(ExportJobs, CancelDuringTheRunLeavesWhatStoodBefore) {
  const std::string source = MediaFixtures::get().long_movie(20);
  const auto output = dir_.path() / "clip.mp4";
  // Something already stands at the target, so the test can tell an untouched file from a removed
  // or half-written one.
  write_file(output, "the earlier export");
  Json req = request(source, output.string());
  // Scaling 1280 down to 640 forces an encode of all 20 seconds, which leaves time to cancel in
  // the middle.
  req["width"] = 640;
  const std::string job = start(req);
  ASSERT_TRUE(events_.wait_progress(job, 0.0));
  ASSERT_TRUE(registered(job));
  // Read before the command is sent, so the measured time covers the command itself as well as
  // stopping ffmpeg.
  const auto flagged = Clock::now();
  const auto answer = call("cancel_export", base::dump_json(Json{{"jobId", job}})).answer;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "null");
  const Event final = events_.wait_final(job);
  ASSERT_EQ(final.name, "export://error");
  EXPECT_EQ(final.payload, (Json{{"jobId", job}, {"message", "已取消"}}));
  std::printf("cancel to export://error: %.1f ms\n",
              std::chrono::duration<double, std::milli>(final.at - flagged).count());
  EXPECT_LT(final.at - flagged, std::chrono::seconds(5));
  EXPECT_FALSE(registered(job));
  EXPECT_EQ(read_file(output), "the earlier export");
  for (const auto& name : names_in(dir_.path())) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

TEST_F(ExportJobs, QuittingDuringAnExportLeavesNoEncoderAndNoPartFile) {
  // Made before the fork, so that the child finds the movie ready and has no ffmpeg of its own
  // besides the export's.
  const std::string source = MediaFixtures::get().long_movie(20);
  const auto folder = dir_.path() / "exports";
  const auto output = folder / "clip.mp4";
  write_file(output, "the earlier export");
  const auto pid_file = dir_.path() / "pid";
  // A forked copy of this test program plays the program: it starts the
  // export and ends (exit, as a quit does) while ffmpeg writes. No other
  // thread of ours runs at the fork.
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    Json req = request(source, output.string());
    req["width"] = 640;
    const std::string job = start(req);
    const bool running = events_.wait_progress(job, 0.0);
    const auto pids = ffmpeg_children();
    // The file is the child's only report to the parent. An empty one means that no progress came
    // or that there was not exactly one ffmpeg.
    write_file(pid_file, running && pids.size() == 1 ? std::to_string(pids[0]) : "");
    // exit runs the static destructors and exit handlers but does not unwind the stack, so the
    // child leaves the test's own folder for the parent to inspect.
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  const std::string pid_text = read_file(pid_file);
  ASSERT_FALSE(pid_text.empty()) << "the export did not start";
  const pid_t pid = std::stoi(pid_text);
  bool gone = false;
  // The encoder was the child's process, so the parent cannot wait for it and polls instead, 500
  // times 10 ms or about five seconds.
  for (int i = 0; i < 500 && !(gone = process_gone(pid)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gone) << "ffmpeg " << pid << " still runs after the program ended";
  // Keeps a failed test from leaving an encoder running behind it.
  if (!gone) ::kill(pid, SIGKILL);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"clip.mp4"});
  EXPECT_EQ(read_file(output), "the earlier export");
}

TEST_F(ExportJobs, AFailedRunKeepsTheExistingTargetAndReportsTheLastErrorLine) {
  // The last thing on stderr is a blank line, so the expected message shows that blank lines are
  // skipped when the last error is picked.
  stand_in_ffmpeg("echo 'Something went wrong' >&2\necho 'Conversion failed!' >&2\necho >&2\nexit 1\n");
  const auto output = dir_.path() / "clip.mov";
  write_file(output, "keep me");
  const Event final = run(request(MediaFixtures::get().h264(), output.string(), "mov"));
  ASSERT_EQ(final.name, "export://error");
  EXPECT_EQ(final.payload["message"], "处理失败：Conversion failed!");
  EXPECT_TRUE(ffmpeg_ran());
  EXPECT_EQ(read_file(output), "keep me");
  for (const auto& name : names_in(dir_.path())) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

TEST_F(ExportJobs, AnOutputThatIsItsOwnSourceIsRefusedHoweverItIsSpelled) {
  stand_in_ffmpeg("exit 0\n");
  const auto folder = dir_.path() / "movies";
  // `sub` has to exist, or the path through sub/.. would not resolve to the source.
  std::filesystem::create_directories(folder / "sub");
  const auto source = folder / "a.mp4";
  // Works on a copy, so that a failure here cannot damage the movie other tests share.
  std::filesystem::copy_file(MediaFixtures::get().h264(), source);
  const std::string original = read_file(source);
  std::filesystem::create_symlink(source, folder / "link.mp4");
  std::filesystem::create_hard_link(source, folder / "hard.mp4");
  // Cleaning up the path would expose the first two and following links the third, but a hard link
  // is an equal name for the same file, so only comparing the files themselves catches it.
  for (const std::string& output : {(folder / "." / "a.mp4").string(), (folder / "sub" / ".." / "a.mp4").string(),
                                    (folder / "link.mp4").string(), (folder / "hard.mp4").string()}) {
    const Event final = run(request(source.string(), output));
    ASSERT_EQ(final.name, "export://error") << output;
    EXPECT_EQ(final.payload["message"], "导出文件不能覆盖源文件：" + output);
  }
  EXPECT_FALSE(ffmpeg_ran());
  EXPECT_EQ(read_file(source), original);
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"a.mp4", "hard.mp4", "link.mp4", "sub"}));
}

TEST_F(ExportJobs, ProblemsFoundBeforeFfmpegTouchNothing) {
  stand_in_ffmpeg("exit 0\n");
  const std::string good = MediaFixtures::get().h264();
  // Its folder does not exist. An export creates missing folders, so finding none afterwards shows
  // that the checks came first.
  const auto out = (dir_.path() / "never" / "x.mp4").string();
  struct Case {
    Json req;
    std::string message;  // a prefix of it
  };
  Json short_clip = request(good, out);
  short_clip["start"] = 1.0;
  short_clip["end"] = 1.04;
  const auto missing = (dir_.path() / "gone.mp4").string();
  for (const Case& c : std::vector<Case>{
           {request(missing, out), "源文件不存在：" + missing},
           {request("relative.mp4", out), "源文件路径必须是绝对路径：relative.mp4"},
           {request("concat:" + good + "|" + good, out), "源文件路径必须是绝对路径：concat:"},
           {request(dir_.path().string(), out), "源文件不是普通文件：" + dir_.path().string()},
           {request(good, "clip.mp4"), "导出路径必须是绝对路径：clip.mp4"},
           {request(good, "-f"), "导出路径必须是绝对路径：-f"},
           {request(good, dir_.path().string()), "导出路径不是普通文件：" + dir_.path().string()},
           {request(MediaFixtures::get().truncated(), out), "无法读取视频信息："},
           {short_clip, "片段太短"},
       }) {
    const Event final = run(c.req);
    ASSERT_EQ(final.name, "export://error") << c.req.dump();
    // rfind with position 0 asks whether the message starts with the text. Only a prefix is
    // compared because some messages go on with details, such as the probe's own error.
    EXPECT_EQ(final.payload["message"].get<std::string>().rfind(c.message, 0), 0u) << final.payload["message"];
  }
  EXPECT_FALSE(ffmpeg_ran());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "never"));
  EXPECT_TRUE(state_->export_jobs.lock()->empty());
}

TEST_F(ExportJobs, TheRecordingListsEachExportedFileOnce) {
  library::RecordingItem item;
  item.id = "4b1e8a52-2f7e-4d0a-9a55-3f5f9e1b7c11";
  state_->recordings.lock()->items.push_back(item);
  const std::string source = MediaFixtures::get().h264();
  const auto first = (dir_.path() / "one.mp4").string();
  const auto second = (dir_.path() / "two.mov").string();
  // The first path is exported twice in a row and must still be listed once.
  for (const auto& [output, format] : std::vector<std::pair<std::string, std::string>>{
           {first, "mp4"}, {first, "mp4"}, {second, "mov"}}) {
    const Event final = run(request(source, output, format), item.id);
    ASSERT_EQ(final.name, "export://done") << final.payload.dump();
  }
  // An id that matches nothing still finishes.
  EXPECT_EQ(run(request(source, first), "no-such-recording").name, "export://done");
  EXPECT_EQ(run(request(source, first)).name, "export://done");
  // Taken only when the last job has finished, since this guard is held to the end of the test.
  const auto library = state_->recordings.lock();
  ASSERT_EQ(library->items.size(), 1u);
  EXPECT_EQ(library->items[0].exports, (std::vector<std::string>{first, second}));
}

TEST_F(ExportJobs, CommandArguments) {
  // A key given twice in the request fails the command; no job exists.
  const std::string good = base::dump_json(request("/a.mp4", "/b.mp4"));
  // A Json object cannot hold a key twice, so the second `start` is spliced into the text: the
  // closing brace is cut off and the extra field and a new brace are added.
  const std::string doubled = good.substr(0, good.size() - 1) + ",\"start\":1}";
  const auto refused = call("start_export", "{\"req\":" + doubled + "}");
  EXPECT_EQ(rejection_of(refused.answer).find("duplicate field `start`") != std::string::npos, true)
      << rejection_of(refused.answer);
  EXPECT_NE(rejection_of(call("start_export", R"({"req": {"source": "/a"}})").answer), "<not a rejection>");
  EXPECT_TRUE(state_->export_jobs.lock()->empty());

  // The id is a fresh lower-case UUID; cancelling what never ran, or a
  // finished job, answers null.
  stand_in_ffmpeg("exit 0\n");
  // The source does not exist, yet the command still answers with an id; such problems are
  // reported by the job's error event, not by a rejection.
  const std::string job = start(request("/nonexistent.mp4", "/tmp/x.mp4"));
  EXPECT_EQ(job.size(), 36u);
  // Index 14 follows 8 digits, a hyphen, 4 digits and a hyphen, which is where a UUID keeps its
  // version.
  EXPECT_EQ(job[14], '4');
  events_.wait_final(job);
  for (const std::string& id : {job, std::string("never-issued")}) {
    const auto answer = call("cancel_export", base::dump_json(Json{{"jobId", id}})).answer;
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "null");
  }
  EXPECT_TRUE(state_->export_jobs.lock()->empty());
}

TEST_F(ExportJobs, ProgressIsSentInStepsOfAtLeastAHalfPercent) {
  ffmpeg::ExportProgress progress(app_, "job", "正在导出");
  // Of the ten reports six go out. 0.001 and 0.004 are too small, 0.0099 is only 0.0049 past
  // 0.005, and 0.503 is only 0.003 past 0.5. Reports up to 0.5 carry no estimate, and 0.999
  // carries an infinite one.
  for (const double f : {0.001, 0.004, 0.005, 0.0099, 0.0101, 0.5, 0.503, 0.999, 1.0, 1.0})
    progress.report(f, f > 0.5 ? std::optional<double>(f == 0.999 ? std::numeric_limits<double>::infinity() : 2.5)
                               : std::nullopt);
  std::vector<Json> sent;
  for (const Event& e : events_.of("job")) sent.push_back(e.payload);
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0], (Json{{"jobId", "job"}, {"progress", 0.005}, {"eta", nullptr}, {"stage", "正在导出"}}));
  EXPECT_EQ(sent[1]["progress"], 0.0101);
  EXPECT_EQ(sent[2]["progress"], 0.5);
  EXPECT_EQ(sent[3]["progress"], 0.999);
  EXPECT_EQ(sent[3]["eta"], nullptr);  // not finite
  EXPECT_EQ(sent[4]["progress"], 1.0);
  EXPECT_EQ(sent[4]["eta"], 2.5);
  EXPECT_EQ(sent[5]["progress"], 1.0);  // a fraction of 1 always goes out
}

}  // namespace
