/*
 * Covers the path from a helper's output line to a typed event. The first tests feed single JSON
 * lines to the parser and compare the resulting variant, showing that a line is rejected as a
 * whole only when it is not one JSON object with a known event name, while a bad field merely
 * falls back to its default. Another test fixes which events end a recording. The last one runs
 * the real reader thread on a pipe and checks that it outlives a throwing handler and reports a
 * stream that ends without a final event.
 */
#include "recorder/capture_event.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "recorder/helper_event_reader.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace recorder;

struct LineCase {
  // Compared as a whole optional, so an empty one means that the line must yield no event.
  std::string line;
  std::optional<CaptureEvent> expected;
};

TEST(CaptureEvent, ReadsEachEventAndSkipsWhatIsNoEvent) {
  const std::vector<LineCase> cases = {
      {R"({"event":"started","width":1920,"height":1080,"fps":60,"codec":"h264","bitrate":9000000,"systemAudio":true,"microphone":false})",
       CaptureStarted{1920, 1080}},
      {R"({"event":"tick","duration":2.25,"paused":true,"frames":135,"micLevel":0.5,"systemLevel":0.125})",
       CaptureTick{2.25, true, 0.5f, 0.125f}},
      {R"({"duration":1.0,"event":"paused"})", CapturePaused{}},
      {R"({"event":"resumed","duration":1.0})", CaptureResumed{}},
      {R"({"event":"warning","code":"mic_denied","message":"没有麦克风权限，本次不录麦克风"})",
       CaptureWarning{"mic_denied", "没有麦克风权限，本次不录麦克风"}},
      {R"({"event":"stopped","path":"\/tmp\/raw\/a.mov","duration":3.5,"width":1280,"height":720,"fps":30,"frames":105,"dropped":0,"codec":"hevc","audioTracks":["system"],"reason":"user"})",
       CaptureStopped{"/tmp/raw/a.mov", 3.5, 1280, 720, 30, "hevc"}},
      {R"({"event":"cancelled"})", CaptureCancelled{}},
      {R"({"event":"error","code":"permission_denied","message":"没有屏幕录制权限"})",
       CaptureError{"permission_denied", "没有屏幕录制权限"}},
      // Unknown keys and any key order are fine; `event` is matched exactly.
      {R"({"extra":[1,{"a":null}],"height":2,"event":"started","width":1})", CaptureStarted{1, 2}},
      {"hello", std::nullopt},
      {"", std::nullopt},
      {R"({"code":"x"})", std::nullopt},
      {R"({"event":"Tick"})", std::nullopt},
      {R"({"event":"crashed"})", std::nullopt},  // never read from a line
      {R"({"event":7})", std::nullopt},
      {R"(["event","tick"])", std::nullopt},
      {R"({"event":"tick"} {"event":"tick"})", std::nullopt},
      {R"({"event":"tick")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_capture_event(c.line), c.expected) << c.line;
}

// Each field type with what it accepts and its fallback.
TEST(CaptureEvent, ReadsFieldsLeniently) {
  // The value is spliced in as raw JSON, so a string has to bring its own quotes. 99 stands for a
  // rejected line and is no expected width, so a rejection cannot pass for the fallback 0.
  auto width_of = [](const std::string& value) {
    const auto e = parse_capture_event(R"({"event":"started","width":)" + value + "}");
    return e ? std::get<CaptureStarted>(*e).width : 99u;
  };
  // Only JSON integers count: 1920.0 and 1e3 are floating-point numbers and give 0, as do negative
  // values and other types. Larger integers keep their low 32 bits, so 4294967297, which is 2^32 +
  // 1, becomes 1.
  const std::vector<std::pair<std::string, std::uint32_t>> widths = {
      {"1920", 1920},       {"0", 0},        {"-5", 0},        {"1920.0", 0},   {"1e3", 0},
      {"\"1920\"", 0},      {"true", 0},     {"null", 0},      {"[1920]", 0},   {"4294967295", 4294967295u},
      {"4294967296", 0},    {"4294967297", 1}, {"18446744073709551615", 4294967295u},
  };
  for (const auto& [value, expected] : widths) EXPECT_EQ(width_of(value), expected) << value;

  // The fields must start with a comma, since they continue the object after the event name. The
  // optional is dereferenced unchecked, so use this only with text that parses.
  auto tick_of = [](const std::string& fields) {
    return std::get<CaptureTick>(*parse_capture_event(R"({"event":"tick")" + fields + "}"));
  };
  EXPECT_EQ(tick_of(""), (CaptureTick{0, false, 0, 0}));
  // Integers are accepted where a floating-point number is wanted, and a level below zero is
  // passed on without clamping.
  EXPECT_EQ(tick_of(R"(,"duration":3,"paused":true,"micLevel":1,"systemLevel":-0.5)"), (CaptureTick{3.0, true, 1, -0.5f}));
  // Each field falls back on its own: no number is read from a string, and 1 does not count as
  // true.
  EXPECT_EQ(tick_of(R"(,"duration":"3","paused":1,"micLevel":null,"systemLevel":"0.5")"), (CaptureTick{0, false, 0, 0}));
  // A 32-bit level is the number narrowed to single precision.
  EXPECT_EQ(tick_of(R"(,"micLevel":0.1)").mic_level, 0.1f);
  EXPECT_EQ(tick_of(R"(,"duration":1e300,"micLevel":1e300)").duration, 1e300);
  // 1e300 fits the double duration above but exceeds the range of float, so the narrowed level
  // becomes infinity.
  EXPECT_EQ(tick_of(R"(,"micLevel":1e300)").mic_level, std::numeric_limits<float>::infinity());

  auto warning_of = [](const std::string& fields) {
    return std::get<CaptureWarning>(*parse_capture_event(R"({"event":"warning")" + fields + "}"));
  };
  EXPECT_EQ(warning_of(""), (CaptureWarning{"", ""}));
  EXPECT_EQ(warning_of(R"(,"code":5,"message":["m"])"), (CaptureWarning{"", ""}));
  EXPECT_EQ(warning_of(R"(,"code":"a\"b\u00e9\n","message":"")"), (CaptureWarning{"a\"b\xc3\xa9\n", ""}));

  EXPECT_EQ(parse_capture_event(R"({"event":"stopped"})"), CaptureEvent(CaptureStopped{"", 0, 0, 0, 0, ""}));
  // The two kinds of number differ here: the integer 7 is a valid duration, while 30.0 is no
  // integer and leaves fps at 0.
  EXPECT_EQ(parse_capture_event(R"({"event":"stopped","duration":7,"fps":30.0})"),
            CaptureEvent(CaptureStopped{"", 7.0, 0, 0, 0, ""}));
  // `event` given twice: the later one counts.
  EXPECT_EQ(parse_capture_event(R"({"event":"tick","event":"cancelled"})"), CaptureEvent(CaptureCancelled{}));
}

TEST(CaptureEvent, OnlyStoppedCancelledAndErrorAreFinal) {
  EXPECT_TRUE(is_final_event(CaptureStopped{}));
  EXPECT_TRUE(is_final_event(CaptureCancelled{}));
  EXPECT_TRUE(is_final_event(CaptureError{}));
  // A crash is not final by this function, although the reader reports it once the stream has
  // ended.
  for (const CaptureEvent& e : std::vector<CaptureEvent>{CaptureStarted{}, CaptureTick{}, CapturePaused{},
                                                          CaptureResumed{}, CaptureWarning{}, CaptureCrashed{}})
    EXPECT_FALSE(is_final_event(e)) << e.index();
}

}  // namespace

namespace {

// A session handler that fails on one event must not end the program: the
// reader's thread logs it and goes on with the next line, and the end of the
// stream is still reported.
TEST(HelperEventReader, AHandlerThatThrowsDoesNotEndTheReader) {
  int fds[2];
  // Close-on-exec keeps a process started meanwhile from inheriting the write end, which would
  // hold the pipe open and delay the end of the stream.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  base::UniqueFd read_end(fds[0]), write_end(fds[1]);
  // Filled on the reader's thread and read on the test's. The handler shares ownership, so the
  // record stays valid even if the test returns early on a failed assertion.
  struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::size_t> kinds;
  };
  auto seen = std::make_shared<Seen>();
  recorder::start_event_reader(std::move(read_end), [seen](recorder::CaptureEvent event) {
    {
      std::lock_guard lock(seen->mutex);
      // Recorded before the throw below, so the event whose handler fails is counted too.
      seen->kinds.push_back(event.index());
    }
    seen->changed.notify_all();
    if (std::holds_alternative<recorder::CaptureStarted>(event)) throw std::runtime_error("session failed");
  });
  const std::string lines = R"({"event":"started","width":1920,"height":1080})"
                            "\n"
                            R"({"event":"tick","duration":1.0})"
                            "\n";
  ASSERT_EQ(::write(write_end.get(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  // Closing the only write end gives the reader its end of stream. No final event came before it,
  // so the third report is a crash.
  write_end.reset();
  std::unique_lock lock(seen->mutex);
  // The predicate also covers events that arrived before the wait began. The lock is held again
  // afterwards, which guards the comparison below.
  ASSERT_TRUE(seen->changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen->kinds.size() >= 3; }));
  using recorder::CaptureEvent;
  // The indexes are taken from sample events, so reordering the variant's alternatives does not
  // break the test.
  EXPECT_EQ(seen->kinds, (std::vector<std::size_t>{CaptureEvent(recorder::CaptureStarted{}).index(),
                                                   CaptureEvent(recorder::CaptureTick{}).index(),
                                                   CaptureEvent(recorder::CaptureCrashed{}).index()}));
}

}  // namespace
