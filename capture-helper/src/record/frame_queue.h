#pragma once
// The bounded hand-over between the capture thread and the encoder thread:
// at most `capacity` pictures wait; a picture that finds the queue full is not
// queued (the capture counts it as dropped) and the capture never waits.
// Besides pictures the queue carries the end of the stream, and with a
// picture the request to end the movie's fragment after it.
//
// Thread-safety: every member is thread-safe; one thread pushes pictures, one
// pops.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "record/av_handles.h"

namespace record {

class FrameQueue {
 public:
  explicit FrameQueue(size_t capacity) : capacity_(capacity) {}

  struct Item {
    FramePtr frame;  // empty: the end of the stream
    // The fragment under way ends once this picture is encoded.
    bool end_fragment = false;
  };

  // Whether a picture would be accepted now (the capture asks before it
  // converts, so a full queue costs no conversion).
  bool has_room();
  // Queues a picture; false when the queue is full or closed.
  bool try_push(FramePtr frame, bool end_fragment = false);
  // Queues a picture beyond the capacity (the last picture repeated at the
  // end), followed by nothing else but more of them and the end.
  void push_always(FramePtr frame);
  // Queues the end of the stream; later pushes are refused.
  void close();
  // The next item, waiting for one.
  Item pop();

 private:
  const size_t capacity_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Item> items_;
  bool closed_ = false;
};

}  // namespace record
