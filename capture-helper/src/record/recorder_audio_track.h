#pragma once
// One audio track of the recorder: its PulseAudio capture, its encoder and
// its place in the movie. Private to the recorder's implementation.
//
// Threads: the capture's thread feeds the encoder; the writer queue fills
// it with silence when the capture has ended or stalled, and finishes it.
// Every use of the encoder holds `lock`, so a capture thread that is stuck
// in the sound server (and later let go) never races the writer.

#include <memory>
#include <mutex>

#include "audio/audio_capture.h"
#include "record/audio_encoder.h"
#include "record/recorder.h"

namespace record {

struct Recorder::AudioTrack {
  bool is_mic = false;
  int index = -1;                                // muxer track
  std::mutex lock;                               // guards `encoder`'s use
  std::unique_ptr<AudioEncoder> encoder;
  std::unique_ptr<audio::AudioCapture> capture;  // empty: a track that stays silent
};

// The peak of a block as the level meters show it: the largest magnitude
// among every fourth sample, at most 1.
float block_peak(const float* samples, int count);

}  // namespace record
