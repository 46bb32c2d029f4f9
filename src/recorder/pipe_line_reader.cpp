/*
 * Splits a pipe's byte stream into lines. next() takes bytes from the buffer window between begin_
 * and end_, refills it through fill() once it is empty, and gathers a line in pending_ until a
 * "\n" or the end of the stream; finish_line() then turns the gathered state into a status.
 */
#include "recorder/pipe_line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/utf8.h"

namespace recorder {

PipeLineReader::PipeLineReader(base::UniqueFd pipe) : pipe_(std::move(pipe)) {}

bool PipeLineReader::fill() {
  if (!pipe_ || read_error_) return false;
  for (;;) {
    const ssize_t n = ::read(pipe_.get(), buffer_.data(), buffer_.size());
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // The flag stays set, so later calls read nothing more and next() keeps answering read_error.
    read_error_ = true;
    return false;
  }
}

PipeLineReader::Status PipeLineReader::finish_line(std::string& line) {
  line.clear();
  if (overflow_) {
    overflow_ = false;
    pending_.clear();
    return Status::too_long;
  }
  // Swapping hands the gathered text over without copying it.
  line.swap(pending_);
  pending_.clear();
  return base::is_valid_utf8(line) ? Status::line : Status::invalid_utf8;
}

PipeLineReader::Status PipeLineReader::next(std::string& line) {
  for (;;) {
    if (begin_ == end_) {
      if (!fill()) {
        // A last line without "\n" still counts, unless reading failed.
        if (!read_error_ && (!pending_.empty() || overflow_)) return finish_line(line);
        pending_.clear();
        overflow_ = false;
        line.clear();
        return read_error_ ? Status::read_error : Status::end;
      }
    }
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* found = std::memchr(start, '\n', available);
    const std::size_t take = found ? static_cast<std::size_t>(static_cast<const char*>(found) - start) : available;
    if (!overflow_) {
      // A "\r" before the "\n" still counts here: 1048576 bytes of text plus "\r" is too long.
      if (pending_.size() + take > max_line_bytes) {
        overflow_ = true;
        std::string().swap(pending_);  // give the memory back
      } else {
        pending_.append(start, take);
      }
    }
    begin_ += take;
    if (!found) continue;
    ++begin_;  // the "\n"
    // Tested on pending_, not the buffer, so a "\r" that ended the previous read is removed too.
    if (!overflow_ && !pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    return finish_line(line);
  }
}

std::optional<std::string> read_pipe_line(PipeLineReader& reader) {
  std::string line;
  if (reader.next(line) != PipeLineReader::Status::line) return std::nullopt;
  return line;
}

}  // namespace recorder
