// `displays` on the test desktop, with monitors laid out by `xrandr
// --setmonitor` on this test's own X server.
#include <gtest/gtest.h>

#include <set>

#include "support/helper_answer.h"

namespace {

using test_support::Fixture;
using test_support::helper_json;
using test_support::shell;
using test_support::TempDir;

class Displays : public ::testing::Test {
 protected:
  void TearDown() override {
    shell("xrandr --delmonitor left >/dev/null 2>&1; xrandr --delmonitor right >/dev/null 2>&1; true");
  }
  static void two_monitors() {
    shell("xrandr --setmonitor left 1000/254x1080/286+0+0 screen && "
          "xrandr --setmonitor right 920/243x600/160+1000+100 none");
  }
};

TEST_F(Displays, TheWholeScreenIsOneMainDisplay) {
  const auto list = helper_json({"displays"});
  ASSERT_EQ(list.size(), 1u);
  const auto& d = list[0];
  EXPECT_EQ(d["name"], "screen");
  EXPECT_EQ(d["main"], true);
  EXPECT_EQ(d["scale"], 1.0);
  EXPECT_EQ(d["x"], 0.0);
  EXPECT_EQ(d["y"], 0.0);
  EXPECT_EQ(d["width"], 1920.0);
  EXPECT_EQ(d["height"], 1080.0);
  EXPECT_TRUE(d["id"].is_number_unsigned());
  EXPECT_EQ(helper_json({"displays"})[0]["id"], d["id"]);  // stable across runs
}

TEST_F(Displays, MonitorsMadeWithSetmonitorListWithGeometryAndStableIds) {
  two_monitors();
  const auto list = helper_json({"displays"});
  ASSERT_EQ(list.size(), 2u);
  const auto& left = list[0];
  const auto& right = list[1];
  EXPECT_EQ(left["name"], "screen");  // the name of its output
  EXPECT_EQ(right["name"], "right");  // no output: its own name
  EXPECT_EQ(left["x"], 0.0);
  EXPECT_EQ(left["y"], 0.0);
  EXPECT_EQ(left["width"], 1000.0);
  EXPECT_EQ(left["height"], 1080.0);
  EXPECT_EQ(right["x"], 1000.0);
  EXPECT_EQ(right["y"], 100.0);
  EXPECT_EQ(right["width"], 920.0);
  EXPECT_EQ(right["height"], 600.0);
  // Neither is RandR's primary: the one at the origin is the main display.
  EXPECT_EQ(left["main"], true);
  EXPECT_EQ(right["main"], false);
  EXPECT_NE(left["id"], right["id"]);

  // The same ids in a second run and in the screenshot's files.
  const auto again = helper_json({"displays"});
  EXPECT_EQ(again[0]["id"], left["id"]);
  EXPECT_EQ(again[1]["id"], right["id"]);
  TempDir dir;
  const auto shot = helper_json({"screenshot", dir.path()});
  ASSERT_EQ(shot["displays"].size(), 2u);
  std::set<std::uint64_t> ids;
  for (const auto& s : shot["displays"]) {
    ids.insert(s["displayId"].get<std::uint64_t>());
    EXPECT_EQ(s["path"], dir.file("display-" + std::to_string(s["displayId"].get<std::uint64_t>()) + ".bmp"));
  }
  EXPECT_EQ(ids, (std::set<std::uint64_t>{left["id"].get<std::uint64_t>(), right["id"].get<std::uint64_t>()}));
}

TEST_F(Displays, GdkScaleTurnsPixelsIntoPoints) {
  two_monitors();
  const auto list = helper_json({"displays"}, {{"GDK_SCALE", "2"}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["scale"], 2.0);
  EXPECT_EQ(list[1]["x"], 500.0);
  EXPECT_EQ(list[1]["y"], 50.0);
  EXPECT_EQ(list[1]["width"], 460.0);
  EXPECT_EQ(list[1]["height"], 300.0);
  // Not a positive whole number: scale 1, as the toolkit reads it.
  for (const char* value : {"0", "abc", "-2"}) EXPECT_EQ(helper_json({"displays"}, {{"GDK_SCALE", value}})[0]["scale"], 1.0);

  TempDir dir;
  const auto shot = helper_json({"screenshot", dir.path()}, {{"GDK_SCALE", "2"}});
  ASSERT_EQ(shot["displays"].size(), 2u);
  // In the order the files were finished.
  const auto& r = shot["displays"][shot["displays"][0]["x"] == 500.0 ? 0 : 1];
  EXPECT_EQ(r["width"], 920);  // pixels
  EXPECT_EQ(r["height"], 600);
  EXPECT_EQ(r["pointWidth"], 460.0);
  EXPECT_EQ(r["pointHeight"], 300.0);
  EXPECT_EQ(r["x"], 500.0);
  EXPECT_EQ(r["y"], 50.0);
}

// The toolkit's other source of the scale: a settings manager's
// Gdk/WindowScalingFactor, in either byte order; GDK_SCALE still wins.
TEST_F(Displays, TheSettingsManagersScalingFactorTurnsPixelsIntoPoints) {
  for (bool msb : {false, true}) {
    SCOPED_TRACE(msb);
    std::vector<std::string> args = {CAPTURE_XSETTINGS_OWNER, "Gdk/WindowScalingFactor=2", "Xft/DPI=196608"};
    if (msb) args.insert(args.begin() + 1, "--msb");
    Fixture owner(args);
    ASSERT_EQ(owner.read_line(), "ready");
    const auto list = helper_json({"displays"});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["scale"], 2.0);
    EXPECT_EQ(list[0]["width"], 960.0);
    EXPECT_EQ(list[0]["height"], 540.0);
    EXPECT_EQ(helper_json({"displays"}, {{"GDK_SCALE", "1"}})[0]["scale"], 1.0);
    EXPECT_EQ(helper_json({"displays"}, {{"GDK_SCALE", "3"}})[0]["scale"], 3.0);
  }
  // Without the setting (or without a manager): 1.
  Fixture other({CAPTURE_XSETTINGS_OWNER, "Xft/DPI=98304"});
  ASSERT_EQ(other.read_line(), "ready");
  EXPECT_EQ(helper_json({"displays"})[0]["scale"], 1.0);
}

}  // namespace
