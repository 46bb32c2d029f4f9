/*
 * Decides for one page which events are sent, held back or sent again. Events the page does not
 * want go into a queue in order of arrival, bounded by age, count and bytes. A report replaces the
 * set of wanted events, takes those events out of the queue and returns the ones to replay. The
 * byte total has to change with every change of the queue, or the size limit drifts.
 */
#include "shell/linux/page_listens.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

namespace shell::gtk {

// No report yet means everything is wanted, while a report with an empty list means nothing is;
// the two must stay distinct.
bool PageListens::wants(std::string_view name) const {
  return !listened_ || listened_->find(name) != listened_->end();
}

void PageListens::withhold(PageEvent event, std::int64_t now_ms) {
  forget_old(now_ms);
  // Counted before the move below, which may leave the event's strings empty.
  withheld_bytes_ += event.name.size() + event.payload.size();
  withheld_.push_back({std::move(event), now_ms});
  // The oldest go first. An event larger than the byte limit on its own empties the whole queue,
  // itself included.
  while (!withheld_.empty() && (withheld_.size() > kKeepEvents || withheld_bytes_ > kKeepBytes)) {
    withheld_bytes_ -= withheld_.front().event.name.size() + withheld_.front().event.payload.size();
    withheld_.pop_front();
  }
}

// Stops at the first event young enough, relying on arrival order. With now at 10000, an event
// from 4999 goes and one from 5000 stays.
void PageListens::forget_old(std::int64_t now_ms) {
  while (!withheld_.empty() && withheld_.front().at_ms < now_ms - kKeepMs) {
    withheld_bytes_ -= withheld_.front().event.name.size() + withheld_.front().event.payload.size();
    withheld_.pop_front();
  }
}

bool PageListens::read_before(const PageEvent& event) {
  auto reads = reads_.find(event.name);
  if (reads == reads_.end()) return false;
  const auto payload = nlohmann::json::parse(event.payload, nullptr, false);
  // A payload that is not valid JSON or not an object cannot be compared, so it is sent, and
  // forgetting the last text lets the next object through as well.
  if (!payload.is_object()) {
    last_read_.erase(event.name);
    return false;
  }
  // What the listeners read, as one text: each field's value (null when it
  // is missing), a whole-part field's number rounded down.
  nlohmann::json read = nlohmann::json::array();
  for (const auto& field : reads->second.fields) {
    auto it = payload.find(field);
    read.push_back(it == payload.end() ? nlohmann::json() : *it);
  }
  for (const auto& field : reads->second.whole) {
    auto it = payload.find(field);
    if (it == payload.end())
      read.push_back(nullptr);
    else if (it->is_number() && std::isfinite(it->get<double>()))
      read.push_back(std::floor(it->get<double>()));
    else
      read.push_back(*it);
  }
  std::string text = read.dump();
  auto last = last_read_.find(event.name);
  if (last != last_read_.end() && last->second == text) return true;
  last_read_.insert_or_assign(event.name, std::move(text));
  return false;
}

std::vector<PageEvent> PageListens::report(std::uint64_t number, const std::map<std::string, std::int64_t>& since,
                                           std::int64_t now_ms, ReadsByEvent reads) {
  std::vector<PageEvent> replay;
  // An equal or older number changes nothing, not even the read rules.
  if (number <= last_report_) return replay;
  last_report_ = number;
  reads_ = std::move(reads);
  last_read_.clear();
  forget_old(now_ms);
  std::map<std::string, std::int64_t, std::less<>> next(since.begin(), since.end());
  std::deque<Withheld> kept;
  std::size_t kept_bytes = 0;
  for (auto& w : withheld_) {
    auto it = next.find(w.event.name);
    if (it == next.end()) {
      kept_bytes += w.event.name.size() + w.event.payload.size();
      kept.push_back(std::move(w));
      continue;
    }
    // Only an event nobody listened to was withheld. Listened to from now
    // on: sent if it came after the first listener, else dropped (the page
    // would not have heard it).
    if (w.at_ms >= it->second - kReplaySlackMs) replay.push_back(std::move(w.event));
  }
  withheld_ = std::move(kept);
  withheld_bytes_ = kept_bytes;
  listened_ = std::move(next);
  return replay;
}

void PageListens::reset() {
  listened_.reset();
  reads_.clear();
  last_read_.clear();
  // The next document counts from 1 again, so keeping the old number would make its first reports
  // look outdated.
  last_report_ = 0;
  withheld_.clear();
  withheld_bytes_ = 0;
}

}  // namespace shell::gtk
