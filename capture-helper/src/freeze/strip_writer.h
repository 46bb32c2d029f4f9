#pragma once
// Writes one display's file from strips handed over by the thread that
// reads the screen, on a thread of its own: the next strip is read while
// this one goes to the disk, and the displays' files are written in
// parallel. A few strip buffers go round between the two threads, so memory
// stays small and its pages are touched once.
//
// Threads: `take` and `hand_over` from the reading thread; `finish` from
// any one thread, once.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "freeze/bmp_writer.h"

namespace freeze {

class StripWriter {
 public:
  StripWriter(std::unique_ptr<BmpFile> file, int strip_rows);
  ~StripWriter();  // finishes (an unfinished file is removed)
  StripWriter(const StripWriter&) = delete;
  StripWriter& operator=(const StripWriter&) = delete;

  std::size_t row_bytes() const { return row_bytes_; }
  // A free strip buffer of `strip_rows` rows (waits while all are in use).
  std::uint8_t* take();
  // The buffer from `take`, filled with `rows` rows, to be written next.
  void hand_over(std::uint8_t* strip, int rows);
  // Waits for the strips handed over; with `complete`, closes the file and
  // returns its result, else removes it (the display could not be read).
  BmpResult finish(bool complete);

 private:
  void run();

  std::unique_ptr<BmpFile> file_;
  const std::size_t row_bytes_;
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::uint8_t*> free_;
  std::deque<std::pair<std::uint8_t*, int>> filled_;
  bool closing_ = false;
  bool failed_ = false;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace freeze
