// `windows` with real X clients: the test's own small client and xlogo (an
// Xt program, which sets no _NET_WM_PID), under openbox and on a server
// without a window manager.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "support/helper_answer.h"
#include "support/private_x_server.h"

namespace {

using nlohmann::json;
using test_support::EnvChanges;
using test_support::Fixture;
using test_support::helper_json;
using test_support::PrivateXServer;
using test_support::run;

// Keeps a client process together with the window id it reported. The id stays 0 if no id could be
// read.
struct TestWindow {
  Fixture process;
  std::uint64_t id = 0;
};

// Puts the client's program in front of the arguments, starts it and blocks until it prints its
// first line. For "ready 4194305" the id is 4194305. As each call waits for that line, windows
// opened one after the other have a known order, on which the front-to-back checks rely.
TestWindow open_window(std::vector<std::string> args, const EnvChanges& env = {}) {
  args.insert(args.begin(), CAPTURE_TEST_WINDOW);
  TestWindow w{Fixture(args, env)};
  const std::string line = w.process.read_line();
  // rfind from position 0 matches only at the start of the line. This is EXPECT and not ASSERT
  // because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(line.rfind("ready ", 0), 0u) << line;
  // "ready " is six characters; std::stoull would throw on the empty rest of a shorter line.
  if (line.size() > 6) w.id = std::stoull(line.substr(6));
  return w;
}

// Lists until `ready` holds for the list (the window manager maps windows
// a moment after they ask), at most 5 s; returns the last list.
json windows_when(const std::function<bool(const json&)>& ready, std::vector<std::string> args = {"windows"},
                  const EnvChanges& env = {}) {
  json list;
  // 50 pauses of 100 ms. Running out of tries is not reported here, so callers check the returned
  // list again.
  for (int i = 0; i < 50; ++i) {
    list = helper_json(args, env);
    if (ready(list)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return list;
}

// Returns a pointer into `list`, or null when the id is absent. It must not be used once that list
// is assigned again.
const json* find(const json& list, std::uint64_t id) {
  for (const auto& w : list)
    if (w["id"] == id) return &w;
  return nullptr;
}

// The result follows the order of `list`, not of `among`, and leaves out windows of other clients:
// a list of c, b, a with among {a, b} gives {b, a}.
std::vector<std::uint64_t> ids_of(const json& list, std::initializer_list<std::uint64_t> among) {
  std::vector<std::uint64_t> out;
  for (const auto& w : list)
    for (auto id : among)
      if (w["id"] == id) out.push_back(id);
  return out;
}

TEST(Windows, TwoClientsListFrontToBackWithTitlesPidsAndBounds) {
  auto a = open_window({"--title", "窗口 A — 测试", "--class", "qelvar-test,QelvarTest", "--size", "400", "300",
                        "--pos", "50", "60"});
  auto b = open_window({"--title", "Window B", "--class", "b,WinB", "--size", "300", "200", "--pos", "600", "300"});
  auto list = windows_when([&](const json& l) { return find(l, a.id) && find(l, b.id); });
  ASSERT_TRUE(find(list, a.id) && find(list, b.id)) << list;

  // Refers into `list`, as does wb, so both are used up before `list` is assigned again below.
  const json& wa = *find(list, a.id);
  EXPECT_EQ(wa["title"], "窗口 A — 测试");
  EXPECT_EQ(wa["app"], "QelvarTest");
  EXPECT_EQ(wa["pid"], a.process.pid());
  // Outer bounds: the client area with the manager's decorations.
  EXPECT_EQ(wa["x"], 50.0);
  EXPECT_EQ(wa["y"], 60.0);
  // The frame may add up to 20 pixels to the width of 400. The height must be strictly more than
  // 300, so a listing with the bare client area fails.
  EXPECT_GE(wa["width"].get<double>(), 400.0);
  EXPECT_LE(wa["width"].get<double>(), 420.0);
  EXPECT_GT(wa["height"].get<double>(), 300.0);
  EXPECT_LE(wa["height"].get<double>(), 350.0);
  const json& wb = *find(list, b.id);
  EXPECT_EQ(wb["title"], "Window B");
  EXPECT_EQ(wb["app"], "WinB");
  EXPECT_EQ(wb["pid"], b.process.pid());
  EXPECT_EQ(wb["x"], 600.0);
  EXPECT_EQ(wb["y"], 300.0);

  // The newer window is in front; raising the older one turns the order.
  EXPECT_EQ(ids_of(list, {a.id, b.id}), (std::vector<std::uint64_t>{b.id, a.id}));
  ASSERT_EQ(run({"xdotool", "windowactivate", "--sync", std::to_string(a.id)}).exit_code, 0);
  list = windows_when([&](const json& l) { return ids_of(l, {a.id, b.id}).front() == a.id; });
  EXPECT_EQ(ids_of(list, {a.id, b.id}), (std::vector<std::uint64_t>{a.id, b.id}));

  // The process list argument leaves windows out.
  const std::string pa = std::to_string(a.process.pid()), pb = std::to_string(b.process.pid());
  list = helper_json({"windows", pa});
  EXPECT_FALSE(find(list, a.id));
  EXPECT_TRUE(find(list, b.id));
  // Unusable entries ("abc" and the empty one) must not spoil the rest: b's pid still counts, and
  // so does a's with a plus sign before it.
  list = helper_json({"windows", "abc,," + pb + ",+" + pa});
  EXPECT_FALSE(find(list, a.id));
  EXPECT_FALSE(find(list, b.id));
  // With no usable pid in the argument, nothing is left out.
  list = helper_json({"windows", "abc"});
  EXPECT_TRUE(find(list, a.id) && find(list, b.id));

  // A minimised window is not on screen.
  ASSERT_EQ(run({"xdotool", "windowminimize", "--sync", std::to_string(b.id)}).exit_code, 0);
  list = windows_when([&](const json& l) { return !find(l, b.id); });
  EXPECT_FALSE(find(list, b.id));
  EXPECT_TRUE(find(list, a.id));
}

TEST(Windows, AnXtClientWithoutNetWmPidGetsItsPidFromTheServer) {
  Fixture xlogo({"xlogo", "-geometry", "200x150+700+500"});
  auto list = windows_when([&](const json& l) {
    for (const auto& w : l)
      if (w["app"] == "XLogo") return true;
    return false;
  });
  // xlogo does not report its window id as the test client does, so its window is looked up by
  // application name.
  const json* found = nullptr;
  for (const auto& w : list)
    if (w["app"] == "XLogo") found = &w;
  ASSERT_TRUE(found) << list;
  EXPECT_EQ((*found)["title"], "xlogo");
  EXPECT_EQ((*found)["pid"], xlogo.pid());
  // Only a lower limit, since decorations may add to the 200 pixels asked for.
  EXPECT_GE((*found)["width"].get<double>(), 200.0);
}

TEST(Windows, OnlyNormalVisibleOpaqueWindowsAreListedWithRepairedTitles) {
  struct Case {
    std::vector<std::string> args;
    bool listed;
    const char* title;  // expected when listed
  };
  // The two opacity cases sit on either side of the limit: 0.05 is hidden, 0.06 listed. The hex
  // title is the bytes of "o", "k", FF and "!"; FF never occurs in UTF-8, so it alone becomes
  // U+FFFD and the text around it stays.
  const std::vector<Case> cases = {
      {{"--type", "DOCK"}, false, ""},
      {{"--type", "NOTIFICATION"}, false, ""},
      {{"--type", "DESKTOP"}, false, ""},
      {{"--type", "DIALOG", "--title", "对话框"}, true, "对话框"},
      {{"--override-redirect"}, false, ""},
      {{"--unmapped"}, false, ""},
      {{"--opacity", "0.05"}, false, ""},
      {{"--opacity", "0.06", "--title", "faint"}, true, "faint"},
      {{"--wm-name", "caf\xE9"}, true, "café"},              // Latin-1 WM_NAME
      {{"--hex-title", "6f6bff21"}, true, "ok\uFFFD!"},      // broken UTF-8
      {{}, true, ""},                                         // no name at all
  };
  // Holds every client until the checks are done; windows[i] belongs to cases[i].
  std::vector<TestWindow> windows;
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--size", "200", "120"});
    windows.push_back(open_window(args));
  }
  // The last listed case is the last to be managed.
  auto list = windows_when([&](const json& l) { return find(l, windows.back().id) != nullptr; });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json* w = find(list, windows[i].id);
    EXPECT_EQ(w != nullptr, cases[i].listed) << "case " << i;
    // A wrong listing has already been reported above; the title is read only where there is an
    // entry and one is expected.
    if (w && cases[i].listed) {
      EXPECT_EQ((*w)["title"], cases[i].title) << "case " << i;
    }
  }
}

TEST(Windows, WithoutAWindowManagerTheTreeIsListedWithExactSizeLimits) {
  // Declared before the clients, so it is destroyed after them. `env` sends both the clients and
  // the helper to this display.
  PrivateXServer server(1280, 720);
  const EnvChanges env = {{"DISPLAY", server.display()}};
  auto big = open_window({"--title", "big", "--size", "300", "200", "--pos", "10", "20"}, env);
  // 60x40 is just large enough. The next two each miss by one pixel in one direction, 59 wide or
  // 39 high, with the other side ample, so both limits are tested separately.
  auto exact = open_window({"--title", "60x40", "--size", "60", "40", "--pos", "400", "20"}, env);
  auto narrow = open_window({"--title", "59 wide", "--size", "59", "100"}, env);
  auto low = open_window({"--title", "39 high", "--size", "100", "39"}, env);
  // Well above the size limits, so only its override-redirect flag can keep it out.
  auto menu = open_window({"--title", "menu", "--override-redirect", "--size", "200", "200"}, env);
  auto top = open_window({"--title", "top", "--size", "100", "100", "--pos", "30", "40"}, env);

  // Listed once, without polling: no window manager stands between a client's request to map its
  // window and the window appearing.
  const auto list = helper_json({"windows"}, env);
  ASSERT_EQ(list.size(), 3u) << list;
  EXPECT_EQ(list[0]["id"], top.id);  // stacking order, front first
  EXPECT_EQ(list[1]["id"], exact.id);
  EXPECT_EQ(list[2]["id"], big.id);
  // Without decorations the bounds are exactly the position and size asked for.
  EXPECT_EQ(list[2]["x"], 10.0);
  EXPECT_EQ(list[2]["y"], 20.0);
  EXPECT_EQ(list[2]["width"], 300.0);
  EXPECT_EQ(list[2]["height"], 200.0);
  EXPECT_EQ(list[2]["pid"], big.process.pid());
  EXPECT_EQ(list[1]["width"], 60.0);
  EXPECT_EQ(list[1]["height"], 40.0);

  // The screenshot carries the same list.
  test_support::TempDir dir;
  const auto shot = helper_json({"screenshot", dir.path()}, env);
  // Compares order and every field, not just the ids.
  EXPECT_EQ(shot["windows"], list);
}

}  // namespace
