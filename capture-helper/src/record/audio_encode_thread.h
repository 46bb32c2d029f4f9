#pragma once
// The one thread that encodes and muxes the recording's sound, fed by a ring
// buffer. The sound capture threads only copy their blocks in, so a disk
// that stalls the muxer never holds up a read from the sound server (the
// server would drop the samples) nor, through a lock, the writer queue.
//
// A full ring drops the newest block: its time becomes silence on the track
// once blocks flow again. Silence for a stalled capture and the track's end
// are queued as entries too, so they keep their order with the blocks.
//
// Threads: `push_block` from any capture thread; `keep_up` and `finish` from
// the writer queue; the encoders are used by the encoder thread alone
// ("qelvar.audio-enc") once it has started. Everything shared is under one
// lock, held only to copy.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace record {

class AudioEncoder;

class AudioEncodeThread {
 public:
  // `encoders` stay owned by the caller and outlive this object's thread;
  // `capacity` is in float samples (all channels, all tracks).
  AudioEncodeThread(std::vector<AudioEncoder*> encoders, std::size_t capacity);
  // Lets a thread that is still busy go (the process ends after it).
  ~AudioEncodeThread();
  AudioEncodeThread(const AudioEncodeThread&) = delete;
  AudioEncodeThread& operator=(const AudioEncodeThread&) = delete;

  void start();

  // A block for track `track`: `frames` interleaved samples of `channels`,
  // their first at `movie_time`; see AudioEncoder::append. False when the
  // ring had no room.
  bool push_block(int track, const float* samples, int frames, int channels, int output_frames,
                  std::int64_t movie_time, std::int64_t end_time);
  // Silence on `track` up to `movie_time` (AudioEncoder::keep_up).
  void keep_up(int track, std::int64_t movie_time);
  // Finishes every track at `end_time` once what is queued is encoded, and
  // ends the thread. True when that was done within `limit`; false when the
  // thread is stuck (in a write to a hung disk), which is then left behind.
  // Asked again, it waits once more for the same end.
  bool finish(std::int64_t end_time, std::chrono::milliseconds limit);
  // Ends the thread without writing what is still queued (a movie that is
  // thrown away); the same bound and result as `finish`.
  bool discard(std::chrono::milliseconds limit);

  // Blocks dropped for want of room so far.
  std::int64_t dropped() const;

 private:
  enum class Kind { block, keep_up, finish, discard };
  struct Entry {
    Kind kind;
    int track;
    int frames;   // per channel, in the ring
    int channels;
    int output_frames;
    std::int64_t movie_time;
    std::int64_t end_time;
  };
  void run();
  bool end_with(Kind kind, std::int64_t end_time, std::chrono::milliseconds limit);
  void copy_in(const float* samples, std::size_t count);   // under lock_
  void copy_out(float* samples, std::size_t count);        // under lock_

  std::vector<AudioEncoder*> encoders_;
  mutable std::mutex lock_;
  std::condition_variable changed_;      // entries arrived
  std::condition_variable finished_;     // done_ set
  std::vector<float> ring_;
  std::size_t head_ = 0;  // where the oldest sample is
  std::size_t used_ = 0;  // samples in the ring
  std::deque<Entry> entries_;
  std::int64_t dropped_ = 0;
  bool ending_ = false;   // the finish or discard entry is queued
  bool done_ = false;     // and has been carried out
  std::thread thread_;
};

}  // namespace record
