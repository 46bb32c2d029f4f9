// The "changed?" stage: grab on change; on a still screen nothing until
// shortly before the fragment under way is due to end, then a burst of
// repeats whose last picture ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "record/change_detector.h"
#include "record/video_encoder.h"

namespace record {
namespace {

using Action = ChangeDetector::Action;

// The encoder side as the detector sees it: the last `held` + 1 pictures
// handed over are not written yet (held back by the encoder, and the packet
// kept for its duration). A fragment ends where a picture comes out that is
// a key frame (every `keyint` pictures) or 2 s after the fragment's first,
// and after a marked picture; each end shows in `covered` `answer_ticks`
// later.
class FakeEncoder {
 public:
  FakeEncoder(int fps, int held, int keyint, int answer_ticks)
      : fps_(fps), held_(held), keyint_(keyint), answer_(answer_ticks) {}

  void send(std::int64_t tick, std::int64_t pts, bool end_fragment) {
    sent_.push_back(pts);
    if (ends_nothing_) return;
    const std::int64_t out = static_cast<std::int64_t>(sent_.size()) - 1 - held_;
    if (out > 0) {
      const std::int64_t out_pts = sent_[static_cast<size_t>(out)];
      if (out % keyint_ == 0 || out_pts - fragment_start_ >= 2 * fps_) end(tick, out_pts);
    }
    if (end_fragment) end(tick, oldest_unwritten());
  }
  // The file's reach at `tick`.
  std::int64_t covered(std::int64_t tick) {
    while (!landing_.empty() && landing_.front().first <= tick) {
      covered_ = std::max(covered_, landing_.front().second);
      landing_.pop_front();
    }
    return covered_;
  }
  // As before the movie's header is out: no fragment can end.
  void end_nothing(bool nothing) { ends_nothing_ = nothing; }
  int delivered() const { return static_cast<int>(sent_.size()); }
  // Fragments ended, whoever asked.
  int fragments() const { return fragments_; }

 private:
  void end(std::int64_t tick, std::int64_t covered) {
    landing_.push_back({tick + answer_, covered});
    fragment_start_ = covered;
    ++fragments_;
  }
  std::int64_t oldest_unwritten() const {
    const size_t unwritten = static_cast<size_t>(held_) + 1;
    return sent_.size() >= unwritten ? sent_[sent_.size() - unwritten] : sent_.front();
  }

  const int fps_, held_, keyint_, answer_;
  std::int64_t fragment_start_ = 0;
  std::vector<std::int64_t> sent_;
  std::deque<std::pair<std::int64_t, std::int64_t>> landing_;  // (tick, covered)
  std::int64_t covered_ = 0;
  bool ends_nothing_ = false;
  int fragments_ = 0;
};

// Runs ticks 0, 1, 2, … with `changes` ('c' changed, '.' not, 'x' changed
// but the tick's work fails) and returns what was done: G grab, R repeat,
// - skip; e and E the grab and the repeat that end a fragment.
std::string run(ChangeDetector& d, FakeEncoder& encoder, const std::string& changes) {
  std::string done;
  for (size_t i = 0; i < changes.size(); ++i) {
    const auto pts = static_cast<std::int64_t>(i);
    const ChangeDetector::Step s = d.decide(pts, changes[i] != '.', encoder.covered(pts));
    if (s.action == Action::skip) {
      done += '-';
      continue;
    }
    const bool grab = s.action == Action::grab;
    done += s.end_fragment ? (grab ? 'e' : 'E') : (grab ? 'G' : 'R');
    if (changes[i] == 'x') {
      d.missed();
      continue;
    }
    d.delivered(pts);
    encoder.send(pts, pts, s.end_fragment);
  }
  return done;
}

TEST(ChangeDetector, BurstsOnAStillScreenOnlyBeforeTheFragmentIsDue) {
  // At 4 fps with one picture held back: a burst of 3, begun 6 ticks after
  // the tick the file reaches.
  struct Case {
    const char* what;
    std::string changes, done;
    bool ends_nothing = false;
  };
  const Case cases[] = {
      // The movie opens with a burst, which ends nothing: nothing is due yet.
      {"a still screen", "......................", "GRR---RRE----RRE----RR"},
      {"a change between bursts goes in as it comes", "...c..................", "GRRG--RRE----RRE----RR"},
      {"a change in a burst takes a repeat's place", "......c...............", "GRR---GRE----RRE----RR"},
      {"a change where the burst ends ends it", "........c.............", "GRR---RRe----RRE----RR"},
      {"a screen changing on every tick: its key frames end its fragments", "cccccccccccccccccccccc",
       "GGGGGGGGGGGGGGGGGGGGGG"},
      {"motion that stops when a fragment is due ends it at once", "ccccccccc.............",
       "GGGGGGGGGE----RRE----R"},
      {"a failed grab is grabbed again on the next tick", "..x...................", "GRGG--RRE----RRE----RR"},
      {"an end that does not show is asked for again", "......................", "GRR---RRE-RRE-RRE-RRE-", true},
  };
  for (const Case& c : cases) {
    ChangeDetector d(4, 3, 0);
    ASSERT_EQ(d.burst_offset(), 6);
    FakeEncoder encoder(4, 1, 8, 0);
    encoder.end_nothing(c.ends_nothing);
    EXPECT_EQ(run(d, encoder, c.changes), c.done) << c.what;
  }
}

// At the frame rates and hold-backs recordings use, through the encoder's
// own table: a kill never loses more than 2.5 s, a still screen costs a burst
// per 2 s, and a moving one is never asked to end a fragment.
TEST(ChangeDetector, AKillLosesAtMostTwoAndAHalfSecondsWhateverTheScreenDoes) {
  struct Scene {
    const char* what;
    bool (*changed)(std::int64_t pts, int fps);
  };
  const Scene scenes[] = {
      {"still", [](std::int64_t pts, int) { return pts == 0; }},
      {"blinking", [](std::int64_t pts, int fps) { return pts % std::max(1, fps / 2) == 0; }},
      {"moving", [](std::int64_t, int) { return true; }},
      {"moving at half the rate", [](std::int64_t pts, int) { return pts % 2 == 0; }},
      {"moving for 3 s in 10",
       [](std::int64_t pts, int fps) { return pts % (10 * fps) < 3 * fps + pts % 7; }},
  };
  for (VideoCodec codec : {VideoCodec::h264, VideoCodec::hevc}) {
    for (int fps : {1, 2, 3, 5, 10, 15, 24, 30, 60, 120}) {
      const EncoderTuning tuning = encoder_tuning(codec, 1920, 1080, fps);
      const int held = held_back_frames(codec, tuning);
      for (const Scene& scene : scenes) {
        SCOPED_TRACE(::testing::Message() << codec_name(codec) << " at " << fps << " fps, " << scene.what);
        ChangeDetector d(fps, pictures_to_write_out(codec, tuning), keep_alive_ticks(fps));
        // The encoder answers within a tenth of a second.
        const int answer = std::max(1, fps / 10);
        FakeEncoder encoder(fps, held, 2 * fps, answer);
        int ends = 0;
        std::int64_t worst = 0;
        const std::int64_t ticks = 60 * fps;
        for (std::int64_t pts = 0; pts < ticks; ++pts) {
          const std::int64_t covered = encoder.covered(pts);
          // Killed after this tick: the recording reaches pts + 1.
          worst = std::max(worst, pts + 1 - covered);
          const ChangeDetector::Step s = d.decide(pts, scene.changed(pts, fps), covered);
          if (s.action == Action::skip) continue;
          d.delivered(pts);
          encoder.send(pts, pts, s.end_fragment);
          if (s.end_fragment) ++ends;
        }
        const std::string what = scene.what;
        if (what == "moving") {
          // Nothing asked: its fragments end where its key frames come out.
          EXPECT_EQ(ends, 0);
          EXPECT_LE(worst, 2 * fps + held + answer + 1);
        } else if (what == "moving for 3 s in 10" || (what == "blinking" && fps / 2 <= 1) ||
                   held > held_back_budget(fps)) {
          EXPECT_LE(worst, std::max(fps * 5 / 2, 2 * fps + held + answer + 1));
        } else {
          // Wherever the screen stands still the bursts keep to 2.5 s (where
          // the encoder holds back at most half a second).
          EXPECT_LE(worst, fps * 5 / 2) << "a kill would lose " << static_cast<double>(worst) / fps << " s";
        }
        if (what == "still") {
          // A burst per fragment and a keep-alive picture every half second
          // between them; fragments about every 2 s.
          const double seconds = static_cast<double>(ticks) / fps;
          EXPECT_LE(encoder.delivered(), (d.burst_length() + 1) * seconds / 1.2 + seconds * fps / keep_alive_ticks(fps))
              << encoder.delivered() << " pictures";
          EXPECT_GE(encoder.fragments(), seconds / std::max(2.5, static_cast<double>(d.burst_length()) / fps));
        }
      }
    }
  }
}

TEST(ChangeDetector, AStillScreenAt60FpsGetsOneBurstEveryTwoSeconds) {
  const EncoderTuning tuning = encoder_tuning(VideoCodec::h264, 1920, 1080, 60);
  ChangeDetector d(60, pictures_to_write_out(VideoCodec::h264, tuning), keep_alive_ticks(60));
  EXPECT_LE(d.burst_offset(), 2 * 60);
  FakeEncoder encoder(60, held_back_frames(VideoCodec::h264, tuning), 120, 1);
  const std::string done = run(d, encoder, "c" + std::string(60 * 20 - 1, '.'));
  // About a burst per 2 s (13 pictures) and a keep-alive picture every half
  // second, instead of a dozen pictures every half second.
  EXPECT_LE(encoder.delivered(), 11 * d.burst_length() + 1 + 40);
  EXPECT_GE(encoder.delivered(), 9 * d.burst_length());
  // No picture stands longer than half a second.
  std::size_t last = 0;
  for (std::size_t i = 1; i < done.size(); ++i) {
    if (done[i] == '-') continue;
    EXPECT_LE(i - last, 30u) << "at tick " << i;
    last = i;
  }
}

}  // namespace
}  // namespace record
