// Which events a page is sent: everything until its bridge reports what it
// listens to, then only that; what it was not sent in between comes again
// when it starts listening, and nothing older than its first listener.
#include "shell/linux/page_listens.h"

#include <gtest/gtest.h>

namespace shell::gtk {
namespace {

std::vector<std::string> names(const std::vector<PageEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.name + "=" + e.payload);
  return out;
}

TEST(PageListens, EverythingGoesUntilThePageReportsThenOnlyWhatItListensTo) {
  PageListens l;
  EXPECT_FALSE(l.known());
  EXPECT_TRUE(l.wants("rec://state"));
  EXPECT_TRUE(l.report(1, {{"settings://changed", 900}}, 1000).empty());
  EXPECT_TRUE(l.known());
  EXPECT_TRUE(l.wants("settings://changed"));
  EXPECT_FALSE(l.wants("rec://state"));
  // Listening to nothing any more: nothing goes.
  EXPECT_TRUE(l.report(2, {}, 1100).empty());
  EXPECT_FALSE(l.wants("settings://changed"));
  // A new document starts again from everything.
  l.reset();
  EXPECT_TRUE(l.wants("rec://state"));
}

TEST(PageListens, ANewListenerGetsWhatWasWithheldSinceItWasRegisteredInOrder) {
  PageListens l;
  l.report(1, {{"a", 0}}, 1000);
  l.withhold({"rec://state", "1"}, 1000);  // before the page listened: not heard
  l.withhold({"b", "x"}, 1150);
  l.withhold({"rec://state", "2"}, 1200);  // after its listener, before its report
  l.withhold({"rec://state", "3"}, 1250);
  auto replay = l.report(2, {{"a", 0}, {"rec://state", 1190}}, 1300);
  EXPECT_EQ(names(replay), (std::vector<std::string>{"rec://state=2", "rec://state=3"}));
  // Sent once only; the other name's event is still kept for its listener.
  EXPECT_TRUE(l.report(3, {{"a", 0}, {"rec://state", 1190}}, 1310).empty());
  EXPECT_EQ(names(l.report(4, {{"a", 0}, {"rec://state", 1190}, {"b", 1100}}, 1320)),
            (std::vector<std::string>{"b=x"}));
}

TEST(PageListens, TheTwoClocksGetSlackAndOldOrLateReportsChangeNothing) {
  PageListens l;
  l.report(5, {}, 1000);
  l.withhold({"e", "early"}, 1000 - PageListens::kReplaySlackMs - 1);
  l.withhold({"e", "near"}, 1000 - PageListens::kReplaySlackMs);
  // A report older than the last one is ignored.
  EXPECT_TRUE(l.report(4, {{"e", 1000}}, 1010).empty());
  EXPECT_FALSE(l.wants("e"));
  EXPECT_EQ(names(l.report(6, {{"e", 1000}}, 1010)), (std::vector<std::string>{"e=near"}));
}

TEST(PageListens, WithheldEventsAreKeptForAWhileAndWithinBounds) {
  PageListens l;
  l.report(1, {}, 0);
  l.withhold({"old", "1"}, 0);
  l.withhold({"e", "0"}, PageListens::kKeepMs);
  for (std::size_t i = 1; i <= PageListens::kKeepEvents; ++i)
    l.withhold({"e", std::to_string(i)}, PageListens::kKeepMs + 1);
  // The oldest by time and beyond the count are gone.
  EXPECT_TRUE(l.report(2, {{"old", 0}}, PageListens::kKeepMs + 2).empty());
  auto replay = l.report(3, {{"old", 0}, {"e", 0}}, PageListens::kKeepMs + 2);
  ASSERT_EQ(replay.size(), PageListens::kKeepEvents);
  EXPECT_EQ(replay.front().payload, "1");
  // A big payload pushes the older ones out; one beyond the bound is not kept.
  l.report(4, {}, 0);
  l.withhold({"big", "a"}, 10);
  l.withhold({"big", std::string(PageListens::kKeepBytes, 'x')}, 10);
  l.withhold({"big", "b"}, 10);
  replay = l.report(5, {{"big", 0}}, 10);
  ASSERT_EQ(replay.size(), 1u);
  EXPECT_EQ(replay[0].payload, "b");
}

// A page that says what it reads of an event is not sent one that differs
// from the last it was sent in nothing read; everything else still goes.
TEST(PageListens, AnEventChangingNothingThePageReadsIsNotSentAgain) {
  PageListens l;
  const PageListens::Reads bar{{"phase", "paused"}, {"duration"}};
  l.report(1, {{"rec://state", 0}, {"t", 0}}, 0, {{"rec://state", bar}});
  struct Case {
    const char* payload;
    bool read_before;
  };
  const Case cases[] = {
      {R"({"phase":"recording","paused":false,"duration":1.0})", false},
      {R"({"phase":"recording","paused":false,"duration":1.25,"micLevel":0.5})", true},  // unread field, same second
      {R"({"paused":false,"duration":1.99,"phase":"recording"})", true},                 // order does not matter
      {R"({"phase":"recording","paused":false,"duration":2.0})", false},                 // the next second
      {R"({"phase":"recording","paused":true,"duration":2.0})", false},
      {R"({"phase":"recording","duration":2.0})", false},                                // a field gone reads as null
      {R"({"phase":"recording","duration":2.0})", true},
      {R"({"phase":"recording","paused":null,"duration":2.5})", true},                   // null and missing read alike
      {R"({"phase":"recording","duration":"2"})", false},                                // not a number: read as it is
      {R"({"phase":"recording","duration":null})", false},
      {R"([1,2])", false},                                                              // not an object: always sent
      {R"([1,2])", false},
      {R"({"phase":"recording","duration":null})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(l.read_before({"rec://state", c.payload}), c.read_before) << c.payload;
  // An event read whole always goes.
  EXPECT_FALSE(l.read_before({"t", "1"}));
  EXPECT_FALSE(l.read_before({"t", "1"}));
  // A new report starts again: its first event goes.
  const char* same = R"({"phase":"recording","duration":3.0})";
  EXPECT_FALSE(l.read_before({"rec://state", same}));
  EXPECT_TRUE(l.read_before({"rec://state", same}));
  l.report(2, {{"rec://state", 0}}, 0, {{"rec://state", bar}});
  EXPECT_FALSE(l.read_before({"rec://state", same}));
  // Read whole from this report on, and after a new document.
  l.report(3, {{"rec://state", 0}}, 0);
  EXPECT_FALSE(l.read_before({"rec://state", same}));
  EXPECT_FALSE(l.read_before({"rec://state", same}));
  l.report(4, {{"rec://state", 0}}, 0, {{"rec://state", bar}});
  EXPECT_FALSE(l.read_before({"rec://state", same}));
  l.reset();
  EXPECT_FALSE(l.read_before({"rec://state", same}));
}

}  // namespace
}  // namespace shell::gtk
