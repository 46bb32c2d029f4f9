#pragma once
// The mux stage: a fragmented QuickTime movie (a fragment at every video key
// frame and at least every 2 s, each flushed out of the I/O buffer as soon as
// it is written), so that a recording cut off at any point keeps everything
// up to its last complete fragment. The video encoder ends its fragments
// itself (`end_fragment`), also on a still screen where no packet comes that
// would end one; the muxer's own rules stay for the sound, should the
// picture stall.
//
// The movie header is written together with the first fragment (delay_moov)
// rather than before any sample: only then are the tracks' start offsets
// known (the B-frame delay of the video, the priming of AAC), which the
// header's edit lists carry. Written before them, every track would be moved
// to start at zero and the sound would run up to 45 ms ahead of the picture.
// Nothing is lost by the wait: no sample reaches the file before the first
// fragment either way.
//
// Packets are written as they come, each track on its own, with no
// interleaving buffer: a quiet track never holds the others in memory.
//
// Thread-safety: `open`, `add_stream` and `start` are called by the set-up
// before any packet; `write` and `end_fragment` are thread-safe (the encoder
// threads call them);
// `finish` and `abandon` are called once, by the recorder's queue.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "record/av_handles.h"

namespace record {

class MovieMuxer {
 public:
  explicit MovieMuxer(std::string path);
  ~MovieMuxer();
  MovieMuxer(const MovieMuxer&) = delete;
  MovieMuxer& operator=(const MovieMuxer&) = delete;

  // Allocates the output; false with `error` when the format cannot be made.
  bool open(std::string* error);
  // A track for the encoder's output; returns its index, -1 on failure.
  int add_stream(const AVCodecContext* encoder);
  // Creates the file and writes the header.
  bool start(std::string* error);

  // Writes one packet of track `index`, its timestamps in `time_base`.
  // Returns 0, or the libav* error of a failed write; after a failure every
  // later write is skipped and returns that same error.
  int write(int index, const AVPacket* packet, AVRational time_base);

  // Ends the fragment under way: what was written so far goes to the file.
  // Returns 0; AVERROR(EAGAIN), with nothing done, until every track has had
  // a packet (the header waits for them); else the error `write` returns.
  int end_fragment();

  // Writes the last fragment and the index and closes the file.
  bool finish(std::string* error);
  // Closes the file without finishing it (the caller removes it); later
  // writes are refused.
  void abandon();

  const std::string& path() const { return path_; }

 private:
  struct Track {
    AVStream* stream = nullptr;
    int64_t last_dts = INT64_MIN;  // in the stream's time base
  };

  std::string path_;
  AVFormatContext* context_ = nullptr;
  bool header_written_ = false;
  std::vector<Track> tracks_;

  std::mutex lock_;
  int tracks_started_ = 0;  // tracks that have had a packet
  bool closed_ = false;
  int failure_ = 0;
};

}  // namespace record
