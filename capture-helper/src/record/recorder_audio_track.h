#pragma once
// One audio track of the recorder: its PulseAudio capture, its encoder and
// its place in the movie. Private to the recorder's implementation.
//
// Threads: the capture's thread queues its blocks for the audio encoder
// thread (record/audio_encode_thread.h), which alone uses `encoder` once
// recording; the writer queue queues silence when the capture has ended or
// stalled, and the track's end.

#include <memory>

#include "audio/audio_capture.h"
#include "record/audio_encoder.h"
#include "record/recorder.h"

namespace record {

struct Recorder::AudioTrack {
  bool is_mic = false;
  int index = -1;                                // muxer track
  int feed = -1;                                 // track of the audio encoder thread
  std::unique_ptr<AudioEncoder> encoder;
  std::unique_ptr<audio::AudioCapture> capture;  // empty: a track that stays silent
};

// The peak of a block as the level meters show it: the largest magnitude
// among every fourth sample, at most 1.
float block_peak(const float* samples, int count);

}  // namespace record
