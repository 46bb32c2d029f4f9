/*
 * Passes strips from a reading thread to a writing thread through two lists under one lock. A
 * buffer leaves the free list in take, is queued by hand_over, and returns once run has written
 * it; queue order is file order.
 */
#include "freeze/strip_writer.h"

namespace freeze {
namespace {

// Enough to keep the reader and the writer busy at once.
constexpr int kBuffers = 3;

}  // namespace

StripWriter::StripWriter(std::unique_ptr<BmpFile> file, int strip_rows)
    : file_(std::move(file)), row_bytes_(file_->row_bytes()) {
  for (int i = 0; i < kBuffers; ++i) {
    // Zero-filled: the row padding stays zero.
    buffers_.emplace_back(row_bytes_ * static_cast<std::size_t>(strip_rows), 0);
    // These pointers survive growth of the outer vector, since moving an inner vector keeps its
    // storage.
    free_.push_back(buffers_.back().data());
  }
  thread_ = std::thread([this] { run(); });
}

StripWriter::~StripWriter() { finish(false); }

std::uint8_t* StripWriter::take() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return !free_.empty(); });
  std::uint8_t* strip = free_.back();
  free_.pop_back();
  return strip;
}

void StripWriter::hand_over(std::uint8_t* strip, int rows) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    filled_.emplace_back(strip, rows);
  }
  changed_.notify_all();
}

void StripWriter::run() {
  for (;;) {
    std::pair<std::uint8_t*, int> next;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [this] { return !filled_.empty() || closing_; });
      // Empty here means closing, so strips queued before finish are still written.
      if (filled_.empty()) return;
      next = filled_.front();
      filled_.pop_front();
    }
    // After a failure strips are skipped but still recycled, so take does not wait forever.
    const bool ok = failed_ || file_->write_rows(next.first, next.second);
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!ok) failed_ = true;
      free_.push_back(next.first);
    }
    changed_.notify_all();
  }
}

BmpResult StripWriter::finish(bool complete) {
  if (finished_) return BmpResult::write_failed;
  finished_ = true;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closing_ = true;
  }
  changed_.notify_all();
  // After the join failed_ needs no lock.
  thread_.join();
  if (!complete || failed_) {
    file_.reset();  // removes the partial file
    return BmpResult::write_failed;
  }
  return file_->finish();
}

}  // namespace freeze
