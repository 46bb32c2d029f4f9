/*
 * Passes frames in order from producers to a consumer under one lock. Closing queues an item with
 * a null frame behind the waiting ones, so the consumer drains them before it meets the end.
 */
#include "record/frame_queue.h"

namespace record {

bool FrameQueue::has_room() {
  std::lock_guard<std::mutex> hold(lock_);
  return !closed_ && items_.size() < capacity_;
}

bool FrameQueue::try_push(FramePtr frame, bool end_fragment) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(Item{std::move(frame), end_fragment});
  }
  ready_.notify_one();
  return true;
}

void FrameQueue::push_always(FramePtr frame) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return;
    // Capacity is not checked here, unlike in try_push.
    items_.push_back(Item{std::move(frame), false});
  }
  ready_.notify_one();
}

void FrameQueue::close() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return;
    closed_ = true;
    items_.push_back(Item{nullptr, false});
  }
  ready_.notify_one();
}

FrameQueue::Item FrameQueue::pop() {
  std::unique_lock<std::mutex> hold(lock_);
  // Once the closing item is taken, another pop would wait forever.
  ready_.wait(hold, [this] { return !items_.empty(); });
  Item item = std::move(items_.front());
  items_.pop_front();
  return item;
}

}  // namespace record
