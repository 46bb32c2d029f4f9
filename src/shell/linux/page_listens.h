#pragma once
// Which events a page listens to, as its bridge reports them, and the events
// it was not sent lately.
//
// Every event used to reach every window, where the page's bridge dropped
// those nobody listened to; each delivery costs the web process a script
// call, so a window is now sent only the events its page listens to. Until
// the page has told its events (a document that has just begun), it is sent
// all of them.
//
// A page begins listening in its own process, and its report reaches the
// shell a moment later. The events withheld in between would be lost: so the
// events withheld from a page are kept a short while with the time they were
// sent, and the report gives, for each event listened to, the time its first
// listener was registered. An event newly listened to gets again what was
// withheld of it from that time on (`kReplaySlackMs` earlier, for the two
// clocks' readings), and nothing older: those the page would not have heard.
//
// An event that comes four times a second, such as the recording's state,
// mostly changes nothing a page shows. A page may say which fields of an
// event's payload (an object) its listeners read, and of which number fields
// only the whole part: an event whose fields read that way are those of the
// last one it was sent is not sent again. A report resets what was sent, so
// the first event after it always goes.
//
// Pure. Owned by one window; main thread only.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/page_event.h"

namespace shell::gtk {

class PageListens {
 public:
  // How long and how much of the withheld events is kept.
  static constexpr std::int64_t kKeepMs = 5000;
  static constexpr std::size_t kKeepEvents = 256;
  static constexpr std::size_t kKeepBytes = 1 << 20;
  static constexpr std::int64_t kReplaySlackMs = 100;

  // What a page's listeners read of an event's payload.
  struct Reads {
    std::vector<std::string> fields;  // read as they are
    std::vector<std::string> whole;   // numbers of which only the whole part is read
  };
  using ReadsByEvent = std::map<std::string, Reads, std::less<>>;

  // False while the page has not told its events: everything goes to it.
  bool known() const { return listened_.has_value(); }
  // Whether an event goes to the page.
  bool wants(std::string_view name) const;
  // Keeps an event the page was not sent; `now_ms` is the wall clock (ms
  // since the epoch, as the page's Date.now()).
  void withhold(PageEvent event, std::int64_t now_ms);
  // True when the page reads nothing new in the event against the last one
  // of its name it was sent; otherwise false, and the event counts as sent.
  bool read_before(const PageEvent& event);

  // A report from the page: its `number` (reports of one document count up
  // from 1; an older one than the last is ignored) and, for every event it
  // listens to, when its first listener was registered (page's wall clock,
  // ms). Returns the withheld events to send now, oldest first.
  // `reads`: for some of those events, what their listeners read of them
  // (the others are read whole).
  std::vector<PageEvent> report(std::uint64_t number, const std::map<std::string, std::int64_t>& since,
                                std::int64_t now_ms, ReadsByEvent reads = {});

  // A new document: nothing known of it yet.
  void reset();

 private:
  struct Withheld {
    PageEvent event;
    std::int64_t at_ms;
  };
  void forget_old(std::int64_t now_ms);

  std::optional<std::map<std::string, std::int64_t, std::less<>>> listened_;
  std::uint64_t last_report_ = 0;
  std::deque<Withheld> withheld_;
  std::size_t withheld_bytes_ = 0;
  ReadsByEvent reads_;
  std::map<std::string, std::string, std::less<>> last_read_;  // event -> what was read of the last one sent
};

}  // namespace shell::gtk
