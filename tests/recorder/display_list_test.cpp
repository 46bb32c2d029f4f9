/*
 * Checks how the desktop's monitors and the helper's `displays` answer become one list of
 * displays, and how a display is then found by its id or by the pointer. The first tests feed
 * literal values to the single steps: joining the two sources, judging whether known geometry
 * still covers the monitors, reading the helper's JSON and picking by position. The later ones run
 * the whole listing on a fixture and count helper runs and monitor queries, which tells a cached
 * answer from a fresh one. Two caches are at work there: the helper's geometry, shared by the
 * process, and the last list, kept in the app state.
 */
#include "recorder/display_list.h"

#include <gtest/gtest.h>

#include <future>

#include "fixed_monitors.h"
#include "base/json_util.h"
#include "recorder/monitor_info_json.h"
#include "recorder_test_support.h"
#include "shell/headless_shell.h"
#include "state/app_state.h"

namespace {

using namespace recorder;
using test_support::FakeHelper;
using test_support::FixedMonitors;

// Position and size are in physical pixels; joining divides them by the scale to get points.
ShellMonitor monitor(std::optional<std::string> name, int x, int y, unsigned w, unsigned h, double scale = 1) {
  return ShellMonitor{std::move(name), x, y, w, h, scale};
}

// Reduces a list to its helper ids, in list order, so a test can compare the matching alone;
// nullopt marks a monitor that got no helper display.
std::vector<std::optional<std::uint32_t>> ids_of(const std::vector<MonitorInfo>& list) {
  std::vector<std::optional<std::uint32_t>> ids;
  for (const auto& m : list) ids.push_back(m.display_id);
  return ids;
}

TEST(JoinMonitors, MatchesHelperDisplaysByOriginElseByIndex) {
  const std::vector<ShellMonitor> two = {monitor("A", 0, 0, 1920, 1080), monitor("B", 1920, 0, 1280, 720)};
  struct Case {
    std::vector<ShellMonitor> monitors;
    std::vector<DisplayGeometry> geometry;
    std::vector<std::optional<std::uint32_t>> expected;
  };
  // Each geometry entry is id, x, y, width, height. Many sizes are 1x1 and still match, so the
  // size plays no part in the matching.
  const std::vector<Case> cases = {
      // Listed the other way round: the origin decides.
      {two, {{20, 1920, 0, 1280, 720}, {10, 0, 0, 1920, 1080}}, {10, 20}},
      // 1.9 points off still matches; 2.0 off does not, so the index decides.
      {two, {{10, 1.9, -1.9, 1, 1}, {20, 1921.9, 0, 1, 1}}, {10, 20}},
      {two, {{20, 1922, 0, 1, 1}, {10, 0, 2.0, 1, 1}}, {20, 10}},
      // Three monitors, two helper displays: the unmatched third gets none.
      {{two[0], two[1], monitor("C", 5000, 0, 800, 600)}, {{10, 0, 0, 1, 1}, {20, 1920, 0, 1, 1}}, {10, 20, std::nullopt}},
      {two, {}, {std::nullopt, std::nullopt}},
      // The first entry at an origin wins.
      {two, {{7, 0, 0, 1, 1}, {8, 0.5, 0, 1, 1}, {9, 1920, 0, 1, 1}}, {7, 9}},
      // Helper bounds are points: a 2x monitor at 3840 px sits at 1920 pt.
      {{two[0], monitor("B", 3840, 0, 2560, 1440, 2)}, {{10, 0, 0, 1, 1}, {20, 1920, 0, 1, 1}}, {10, 20}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(ids_of(join_monitors(cases[i].monitors, std::nullopt, cases[i].geometry)), cases[i].expected) << i;
}

TEST(JoinMonitors, NamesIdsGeometryAndPrimary) {
  const std::vector<ShellMonitor> monitors = {monitor("DUMMY0", 0, 0, 3840, 2160, 2), monitor(std::nullopt, -1280, 0, 1280, 720),
                                              monitor("", 3840, 100, 1024, 768)};
  // The primary is recognised by its position: "x" with size 1x1 still marks the second monitor,
  // at -1280,0. The only geometry entry sits at 0,0, so the second monitor matches neither by
  // origin nor by index 1 and gets no id.
  const auto list = join_monitors(monitors, monitor("x", -1280, 0, 1, 1), {{5, 0, 0, 1920, 1080}});
  ASSERT_EQ(list.size(), 3u);
  // The scale of 2 turns 3840x2160 pixels into 1920x1080 points; the physical values are kept
  // beside them.
  EXPECT_EQ(list[0], (MonitorInfo{"DUMMY0@0,0", 0, "DUMMY0", 0, 0, 1920, 1080, 2, 0, 0, 3840, 2160, false, 5}));
  // A monitor without a name is named after its index plus one, here 1 + 1 = 2, and that made-up
  // name also goes into the id.
  EXPECT_EQ(list[1], (MonitorInfo{"显示器 2@-1280,0", 1, "显示器 2", -1280, 0, 1280, 720, 1, -1280, 0, 1280, 720, true,
                                  std::nullopt}));
  EXPECT_EQ(list[2].name, "");  // an empty name is kept
  EXPECT_EQ(list[2].id, "@3840,100");
  EXPECT_FALSE(list[2].primary);

  // The primary unknown: only the first counts as primary.
  const auto unknown = join_monitors(monitors, std::nullopt, {});
  EXPECT_TRUE(unknown[0].primary);
  EXPECT_FALSE(unknown[1].primary);
  EXPECT_FALSE(unknown[2].primary);

  // The text fixes the key order and the number forms: point values and the scale are written as
  // decimals (1920.0), physical values as integers, and an absent helper id as null.
  const std::string first_json =
      R"({"id":"DUMMY0@0,0","index":0,"name":"DUMMY0","x":0.0,"y":0.0,"width":1920.0,"height":1080.0,)"
      R"("scale":2.0,"physX":0,"physY":0,"physWidth":3840,"physHeight":2160,"primary":false,"displayId":5})";
  const std::string second_json =
      R"({"id":"显示器 2@-1280,0","index":1,"name":"显示器 2","x":-1280.0,"y":0.0,"width":1280.0,"height":720.0,)"
      R"("scale":1.0,"physX":-1280,"physY":0,"physWidth":1280,"physHeight":720,"primary":true,"displayId":null})";
  EXPECT_EQ(base::dump_json(serialize_monitor(list[0])), first_json);
  EXPECT_EQ(base::dump_json(serialize_monitor(list[1])), second_json);
  EXPECT_EQ(base::dump_json(serialize_monitor_list({list[0], list[1]})), "[" + first_json + "," + second_json + "]");
}

TEST(GeometryMatches, NeedsACacheThatCoversEveryMonitor) {
  const std::vector<ShellMonitor> two = {monitor("A", 0, 0, 1920, 1080), monitor("B", 1920, 0, 1280, 720)};
  // The order of the entries does not matter, and the extra one at 9999 does no harm, because only
  // the monitors have to be covered.
  EXPECT_TRUE(geometry_matches(two, {{1, 1920, 0, 1, 1}, {2, 0, 0, 1, 1}, {3, 9999, 0, 1, 1}}));
  EXPECT_FALSE(geometry_matches(two, {{1, 0, 0, 1, 1}}));
  EXPECT_FALSE(geometry_matches(two, {}));
  EXPECT_TRUE(geometry_matches({}, {{1, 0, 0, 1, 1}}));
  // Empty geometry never counts as a match, not even for an empty monitor list, whereas the line
  // above shows that one entry is enough for no monitors.
  EXPECT_FALSE(geometry_matches({}, {}));
}

TEST(GeometryList, ReadsTheHelpersDisplaysLeniently) {
  // Values that cannot be used become 0 instead of failing the list: the id -1, the string "1",
  // the null and the missing fields. The bare 7 still yields an entry of zeros, so later entries
  // keep their index. The id 4294967297 is 2^32 + 1 and wraps to 1.
  const auto list = geometry_list_from_value(nlohmann::json::parse(
      R"([{"id":349,"x":0.0,"y":0,"width":1920.0,"height":1080,"main":true,"name":"DUMMY0","scale":1.0},
          {"id":-1,"x":"1","y":null},
          7,
          {"id":4294967297,"x":-1280.5,"width":1e3}])"));
  EXPECT_EQ(list, (std::vector<DisplayGeometry>{{349, 0, 0, 1920, 1080}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {1, -1280.5, 0, 1000, 0}}));
  EXPECT_TRUE(geometry_list_from_value(nlohmann::json::object()).empty());
}

TEST(DisplayUnderPointer, UsesHalfOpenRectanglesThenThePrimaryThenTheFirst) {
  // Side by side, L covers x from -1280 up to 0, M from 0 up to 1920 and R from 1920 up to 3200.
  // The primary's position 0,0 makes M the primary.
  const auto list = join_monitors({monitor("L", -1280, 0, 1280, 720), monitor("M", 0, 0, 1920, 1080), monitor("R", 1920, 0, 1280, 720)},
                                  monitor("p", 0, 0, 1, 1), {});
  auto name_at = [&](std::optional<PointerPosition> p) {
    const auto d = pick_display_under(list, p);
    return d ? d->name : std::string("none");
  };
  EXPECT_EQ(name_at(PointerPosition{-1280, 0}), "L");
  EXPECT_EQ(name_at(PointerPosition{-0.5, 719.9}), "L");
  EXPECT_EQ(name_at(PointerPosition{0, 0}), "M");
  EXPECT_EQ(name_at(PointerPosition{1919.99, 1079.99}), "M");
  // The shared edge at 1920 belongs to the display on its right, since a rectangle holds its left
  // and top edge but not its right and bottom one.
  EXPECT_EQ(name_at(PointerPosition{1920, 0}), "R");
  EXPECT_EQ(name_at(PointerPosition{3199, 719}), "R");
  // 1920 + 1280 = 3200 is R's right edge and so outside it; in the next check 720 is R's bottom
  // edge.
  EXPECT_EQ(name_at(PointerPosition{3200, 0}), "M");   // on no display: the primary
  EXPECT_EQ(name_at(PointerPosition{2000, 720}), "M");
  EXPECT_EQ(name_at(std::nullopt), "M");

  // No monitor sits at 7,7, so no entry is marked primary and a pointer off every display falls
  // through to the first entry.
  const auto no_primary = join_monitors({monitor("L", -1280, 0, 1280, 720), monitor("M", 0, 0, 1920, 1080)},
                                        monitor("p", 7, 7, 1, 1), {});
  EXPECT_EQ(pick_display_under(no_primary, PointerPosition{-5000, 0})->name, "L");
  EXPECT_EQ(pick_display_under({}, PointerPosition{0, 0}), std::nullopt);
}

// The listing as the program runs it: the desktop's monitors asked on the
// main thread, the stand-in helper answering `displays`, both caches.
class DisplayList : public ::testing::Test {
 protected:
  // The member initialisers have run by now, so `two` and `helper_two` can be used here.
  DisplayList() {
    *lock_geometry_cache() = {};  // the cache is process-wide; every test starts without it
    install_monitor_source(monitors);
    monitors->set(two, two[0]);
    helper.answer("displays", helper_two);
  }
  // The source is installed for the whole process, so it is taken out again before the next test.
  ~DisplayList() override { install_monitor_source(nullptr); }

  // Counts calls of any helper command since the fixture was built; tests read it to see whether a
  // listing was served without the helper.
  std::size_t helper_runs() const { return helper.calls().size(); }

  const std::vector<ShellMonitor> two = {monitor("DUMMY0", 0, 0, 1920, 1080), monitor("DUMMY1", 1920, 0, 1280, 720)};
  // The helper names the right-hand display first, the reverse of `two`. Matching by index would
  // give 350, 349, so the expected 349, 350 shows that the origins were used.
  const std::string helper_two =
      R"([{"height":720.0,"id":350,"main":false,"name":"DUMMY1","scale":1.0,"width":1280.0,"x":1920.0,"y":0.0},
          {"height":1080.0,"id":349,"main":true,"name":"DUMMY0","scale":1.0,"width":1920.0,"x":0.0,"y":0.0}])";

  // Declared before the helper, the state and the app, so it is built before them and destroyed
  // after them.
  shell::HeadlessShell desktop;  // provides the main thread
  FakeHelper helper;
  std::shared_ptr<FixedMonitors> monitors = std::make_shared<FixedMonitors>();
  // The paths lie in the helper's folder, so `helper` has to be declared above this member.
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>(
      helper.dir() / "settings.json", helper.dir() / "data", state::default_settings(), std::vector<library::RecordingItem>{});
  state::App app{state};
};

TEST_F(DisplayList, RunsTheHelperOnlyWhenTheArrangementChanged) {
  const auto first = list_displays(app);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].id, "DUMMY0@0,0");
  EXPECT_EQ(first[1].id, "DUMMY1@1920,0");
  EXPECT_EQ(ids_of(first), (std::vector<std::optional<std::uint32_t>>{349, 350}));
  EXPECT_TRUE(first[0].primary);
  EXPECT_FALSE(first[1].primary);
  // The listing also leaves its result in the app state, where find_display can look without
  // asking the monitors.
  EXPECT_EQ(*state->display_cache.lock(), first);
  EXPECT_EQ(helper_runs(), 1u);
  EXPECT_EQ(monitors->off_main_thread, 0);

  // Same arrangement: served from the cache, also from another thread.
  EXPECT_EQ(std::async(std::launch::async, [&] { return list_displays(app); }).get(), first);
  EXPECT_EQ(helper_runs(), 1u);
  EXPECT_EQ(monitors->off_main_thread, 0);

  // A new resolution at the same origin keeps the cached ids.
  monitors->set(std::vector<ShellMonitor>{monitor("DUMMY0", 0, 0, 1280, 1024), two[1]}, two[0]);
  // Only origins are compared with the cached geometry, so going from 1920x1080 to 1280x1024 at
  // 0,0 still counts as covered.
  EXPECT_EQ(ids_of(list_displays(app)), (std::vector<std::optional<std::uint32_t>>{349, 350}));
  EXPECT_EQ(helper_runs(), 1u);

  // A display moved: the helper is asked again and its answer cached.
  helper.answer("displays", R"([{"id":349,"x":0,"y":0,"width":1920,"height":1080},{"id":351,"x":0,"y":1080,"width":1280,"height":720}])");
  // The cache has no entry at 0,1080, so it no longer covers the second monitor and the helper has
  // to run.
  monitors->set(std::vector<ShellMonitor>{two[0], monitor("DUMMY1", 0, 1080, 1280, 720)}, two[0]);
  const auto moved = list_displays(app);
  EXPECT_EQ(ids_of(moved), (std::vector<std::optional<std::uint32_t>>{349, 351}));
  EXPECT_EQ(moved[1].id, "DUMMY1@0,1080");
  EXPECT_EQ(helper_runs(), 2u);
  // The new answer replaces the old one; adding to it would have left four entries.
  EXPECT_EQ(lock_geometry_cache()->size(), 2u);
}

TEST_F(DisplayList, AFailedHelperLeavesIdsOutAndIsTriedAgainNextTime) {
  // The output is good but the exit code is 1, so the answer is not used.
  helper.answer("displays", helper_two, 1, "no display\n");
  EXPECT_EQ(ids_of(list_displays(app)), (std::vector<std::optional<std::uint32_t>>{std::nullopt, std::nullopt}));
  helper.answer("displays", "{\"not\":\"a list\"}");
  // A successful run whose answer is no list reads as empty geometry, which leaves the cache empty
  // and the next listing asking again.
  EXPECT_EQ(ids_of(list_displays(app)), (std::vector<std::optional<std::uint32_t>>{std::nullopt, std::nullopt}));
  EXPECT_TRUE(lock_geometry_cache()->empty());
  helper.answer("displays", helper_two);
  EXPECT_EQ(ids_of(list_displays(app)), (std::vector<std::optional<std::uint32_t>>{349, 350}));
  // Three listings, three runs: empty geometry never matches, so neither failure was remembered as
  // an answer.
  EXPECT_EQ(helper_runs(), 3u);

  // Once cached, a failing helper does not wipe the cache: a third monitor
  // forces a run, which fails, and the two known ones keep their ids.
  helper.answer("displays", "", 1);
  monitors->set(std::vector<ShellMonitor>{two[0], two[1], monitor("DUMMY2", 3200, 0, 800, 600)}, two[0]);
  // The first two match the kept entries by origin. DUMMY2 has none at 3200,0 and its index 2 is
  // past the two entries, so it gets no id.
  EXPECT_EQ(ids_of(list_displays(app)), (std::vector<std::optional<std::uint32_t>>{349, 350, std::nullopt}));
  EXPECT_EQ(lock_geometry_cache()->size(), 2u);
}

TEST_F(DisplayList, WithoutMonitorsTheListIsEmptyAndStored) {
  // Fills the stored list first, so that finding it empty below proves it was overwritten.
  list_displays(app);
  monitors->set(std::nullopt);
  EXPECT_TRUE(list_displays(app).empty());
  EXPECT_TRUE(state->display_cache.lock()->empty());
  // With no source installed at all the result is the same as with a source that reports no
  // monitors.
  install_monitor_source(nullptr);
  EXPECT_TRUE(list_displays(app).empty());
  EXPECT_EQ(display_under_cursor(app), std::nullopt);
}

TEST_F(DisplayList, FindDisplayListsAgainOnlyForAnUnknownId) {
  list_displays(app);
  // Each listing asks for the monitors once, so this counter tells how many listings a lookup
  // caused.
  const int queries = monitors->monitor_queries;
  const auto found = find_display(app, "DUMMY1@1920,0");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->display_id, 350u);
  EXPECT_EQ(monitors->monitor_queries, queries);

  // The id has to match exactly: a position one pixel off and a name in another case are both
  // unknown, and each costs one new listing, hence the + 2 below.
  EXPECT_EQ(find_display(app, "DUMMY1@1920,1"), std::nullopt);
  EXPECT_EQ(find_display(app, "dummy1@1920,0"), std::nullopt);
  EXPECT_EQ(monitors->monitor_queries, queries + 2);

  // A display that appeared since the last listing is found by that one listing.
  monitors->set(std::vector<ShellMonitor>{two[0], monitor("HDMI-1", 1920, 0, 1280, 720)}, two[0]);
  const auto fresh = find_display(app, "HDMI-1@1920,0");
  ASSERT_TRUE(fresh);
  // The new monitor has the origin of the one it replaced, so it takes over the id 350 that the
  // geometry cache holds for 1920,0.
  EXPECT_EQ(fresh->display_id, 350u);
}

TEST_F(DisplayList, DisplayUnderCursorAsksForThePointer) {
  // The primary is the other display here, so the answer can only come from the pointer; 719 is
  // the last whole row inside the height of 720.
  monitors->set(two, two[0], PointerPosition{1920, 719});
  EXPECT_EQ(display_under_cursor(app)->id, "DUMMY1@1920,0");
  monitors->set(two, two[1], PointerPosition{1920, 720});
  EXPECT_EQ(display_under_cursor(app)->id, "DUMMY1@1920,0");  // on no display: the primary
  // With neither a pointer nor a primary known, the first display is taken.
  monitors->set(two, std::nullopt, std::nullopt);
  EXPECT_EQ(display_under_cursor(app)->id, "DUMMY0@0,0");
  EXPECT_EQ(monitors->off_main_thread, 0);
}

}  // namespace
