#pragma once
// The recording engine of `qelvar-capture record`: one per process, alive
// until the process ends. It sets the recording up (display, region or
// window; movie size, codec and bit rate; the movie file with its tracks;
// system sound and microphone), runs the pipeline
//
//   capture thread   grab → pointer → convert ─┐ bounded queue (8)
//   encoder thread                   encode ←──┘ → mux ┐
//   audio threads    capture → place ─┐ ring buffer     │
//   audio encoder thread   resample → encode → mux ───┴→ fragmented movie
//
// and turns the control words into pause, resume, stop and cancel, with
// ticks, warnings and exactly one final event, after which it ends the
// process (status 0 after `stopped` or `cancelled`, 1 after `error`).
//
// Threads:
//   - the writer queue ("qelvar.writer") runs the set-up and every state
//     change: `started`, pause and resume, ticks, levels, the stop step and
//     the finishing step; control words and signals only queue work there;
//   - the capture thread asks the clock (schedule, begin_session, accepts),
//     which reads the shared state under `clock_lock_`;
//   - the audio threads read the shared state under the same lock to place
//     their blocks, copy them into the audio encoder thread's ring and queue
//     level updates on the writer queue;
//   - the encoder threads (video, audio) only encode and write packets;
//     write failures are queued on the writer queue.
// The public members are callable from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "record/capture_plan.h"
#include "record/record_config.h"
#include "record/recording_timeline.h"
#include "record/serial_queue.h"
#include "record/video_capture.h"

namespace audio {
class AudioCapture;
struct AudioBlock;
}  // namespace audio

namespace record {

class AudioEncodeThread;
class AudioEncoder;
class FramePool;
class FrameQueue;
class MovieMuxer;
class VideoEncoder;

class Recorder : public VideoClock {
 public:
  explicit Recorder(RecordConfig config);
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Queues the set-up; the recording starts once it has run.
  void start();
  // Each queues its step; steps that make no sense in the state they meet
  // are ignored without an event.
  void pause();
  void resume();
  void cancel();  // marks the recording as cancelled (a stop must follow)
  void stop(const std::string& reason);

  // VideoClock, for the capture thread.
  Schedule schedule() override;
  bool begin_session(HostTime t) override;
  bool accepts(HostTime t) override;

 private:
  enum class State { preparing, recording, paused, stopping, finished };
  // A capture that has delivered nothing for this long is stalled.
  static constexpr HostTime kSoundStall = 2'000'000'000;
  struct AudioTrack;

  // Writer queue.
  void setup();
  [[noreturn]] void fail(const char* code, const std::string& message);
  bool start_session(HostTime t);
  void do_pause();
  void do_resume();
  void do_stop(const std::string& reason);
  void tick(std::chrono::steady_clock::time_point due);
  void keep_track_up(AudioTrack& track, std::int64_t movie_time);
  void finalize();
  void handle_writer_failure(int error);
  void finish_and_exit();

  // Audio threads.
  void on_audio_block(AudioTrack& track, const audio::AudioBlock& block);

  State state() const;

  const RecordConfig cfg_;
  const int fps_;
  CapturePlan plan_;

  // Shared with the capture and audio threads.
  mutable std::mutex clock_lock_;
  State state_ = State::preparing;
  RecordingTimeline timeline_;
  HostTime end_movie_ = -1;  // where the movie ends (movie time), once stopping

  // Writer queue only.
  std::string stop_reason_ = "user";
  bool cancelled_ = false;
  bool stopped_while_preparing_ = false;
  bool ticking_ = false;
  bool capture_finished_ = false;
  HostTime end_host_ = 0;
  float mic_level_ = 0;
  float system_level_ = 0;

  std::unique_ptr<MovieMuxer> muxer_;
  std::unique_ptr<VideoEncoder> video_encoder_;
  std::unique_ptr<FramePool> pool_;
  std::unique_ptr<FrameQueue> queue_;
  std::unique_ptr<VideoCapture> capture_;
  std::unique_ptr<AudioTrack> system_;
  std::unique_ptr<AudioTrack> mic_;
  std::unique_ptr<AudioEncodeThread> audio_encoding_;
  // Set by `stop` at once, so that a set-up waiting for the sound server
  // gives up instead of holding the stop back.
  std::atomic<bool> stop_requested_{false};

  // Last, so that it stops before anything its tasks touch goes away.
  SerialQueue writer_{"qelvar.writer"};
};

}  // namespace record
