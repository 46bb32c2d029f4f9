// The window helpers through the headless desktop: URLs, geometry and
// attributes of the main, editor and per-display windows, the events they
// send, and the task-bar policy.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "recorder/display_geometry.h"
#include "session/region_overlays.h"
#include "ui/display_windows.h"
#include "ui/editor_window.h"
#include "ui/main_window.h"
#include "ui/toast_window.h"
#include "ui/window_level.h"
#include "ui/window_url.h"
#include "ui_test_support.h"

namespace {

using test_support::WindowTest;

// The function works on bytes, not characters: the Chinese sign is three UTF-8 bytes and so
// becomes three escapes. "@" and "," are encoded as well, which is what turns a monitor key such
// as DUMMY0@0,0 into one URL value.
TEST(PercentEncode, KeepsUnreservedBytesAndEncodesEveryOtherByte) {
  // The last input is built with an explicit length of 3, because a plain literal would end at its
  // leading zero byte and the case would turn into the empty one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a &", "a%20%26"},
      {"DUMMY0@0,0", "DUMMY0%400%2C0"},
      {"显", "%E6%98%BE"},
      {"a/b?c=d#e+f%", "a%2Fb%3Fc%3Dd%23e%2Bf%25"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(ui::percent_encode(text), encoded) << text;
}

TEST(WindowLevel, MapsLevelsOntoStackingHints) {
  struct Case {
    int level;
    bool above;
    shell::WindowTypeHint hint;
  };
  // The hint can't be worked out from the above flag: levels 3 and 25 are utility windows, while
  // level 1000 is kept above too but has the normal hint.
  for (const Case c : {Case{0, false, shell::WindowTypeHint::normal}, Case{3, true, shell::WindowTypeHint::utility},
                       Case{25, true, shell::WindowTypeHint::utility}, Case{1000, true, shell::WindowTypeHint::normal}}) {
    const ui::WindowLevelTraits t = ui::window_level_traits(c.level);
    // One expected flag serves three traits, since a window kept above others is also sticky and
    // out of the task bar; level 0 has none of the three.
    EXPECT_EQ(t.keep_above, c.above) << c.level;
    EXPECT_EQ(t.sticky, c.above) << c.level;
    EXPECT_EQ(t.skip_taskbar, c.above) << c.level;
    EXPECT_EQ(t.type_hint, c.hint) << c.level;
  }
}

// A new window learns its tab from the URL it is built with, so a "nav" event on top of it would
// tell the page the same thing twice.
TEST_F(WindowTest, MainWindowIsBuiltWithItsTabInTheUrlAndWithoutNav) {
  ui::show_main_window(*app, std::string("library"));
  const auto main = window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->options.url, "index.html?view=main&tab=library");
  EXPECT_EQ(main->options.title, "Ombrel");
  EXPECT_EQ(main->options.size->width, 1000);
  EXPECT_EQ(main->options.size->height, 680);
  EXPECT_EQ(main->options.min_size->width, 840);
  EXPECT_EQ(main->options.min_size->height, 580);
  EXPECT_TRUE(main->options.center);
  // The options keep the value the window was built with here, while the record's own visible flag
  // follows the later show.
  EXPECT_FALSE(main->options.visible);  // built hidden, then shown
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_FALSE(main->options.skip_taskbar);  // in the task bar once shown
  // The fixture starts each test with the dock hidden, so true here is the work of
  // show_main_window.
  EXPECT_TRUE(ui::dock_visible());
  EXPECT_TRUE(events_named("nav").empty());
}

// Goes through show_main_window three times: built without a tab, shown again without a tab, and
// shown again with one. The last case alone has to send "nav", because an existing page no longer
// reads its URL for the tab.
TEST_F(WindowTest, AHiddenMainWindowIsShownAndGetsNavOnlyWithATab) {
  ui::show_main_window(*app);
  EXPECT_EQ(window("main")->options.url, "index.html?view=main");
  // Hidden and minimized at once, so that the next call has to undo both; undoing just one would
  // leave the window out of sight.
  ASSERT_TRUE(desktop.windows().hide("main"));
  ASSERT_TRUE(desktop.windows().minimize("main"));
  // Building the window has already turned the dock on. It is turned off again so that the check
  // below measures the second call.
  ui::set_dock_visible(*app, false);

  ui::show_main_window(*app);
  EXPECT_TRUE(window("main")->visible);
  EXPECT_FALSE(window("main")->minimized);
  EXPECT_TRUE(window("main")->focused);
  EXPECT_TRUE(ui::dock_visible());
  EXPECT_TRUE(events_named("nav").empty());

  ASSERT_TRUE(desktop.windows().hide("main"));
  ui::show_main_window(*app, std::string("library"));
  EXPECT_TRUE(window("main")->visible);
  const auto nav = events_named("nav");
  // The list holds the events since the test began, so a size of one also shows that the two calls
  // without a tab sent nothing.
  ASSERT_EQ(nav.size(), 1u);
  EXPECT_EQ(nav[0].label, "main");
  // Payloads are JSON text, which is why the string carries its own quotes.
  EXPECT_EQ(nav[0].payload, "\"library\"");
  EXPECT_EQ(desktop.windows().labels(), std::vector<std::string>{"main"});
}

TEST_F(WindowTest, OverlaysCoverTheirDisplaysAndOnlyTheOneUnderThePointerIsFocused) {
  // The pointer is in physical pixels: x 2000 lies past the first display's 1920 and inside the
  // second, which runs to 4480, so overlay-1 is the one to be focused.
  use_two_displays(recorder::PointerPosition{2000, 100});
  session::open_region_overlays(*app, "region");
  desktop.flush();  // the posted level adjustments

  struct Expected {
    std::string label, url;
    double x, y, width, height;
    bool focused;
  };
  // Two coordinate systems meet here. The monitor key in the URL holds the physical origin 1920,0,
  // while position and size come from the cached geometry: at scale 2, x 1920 becomes 960 and
  // 2560x1440 becomes 1280x720.
  const std::vector<Expected> expected = {
      {"overlay-0", "index.html?view=overlay&monitor=DUMMY0%400%2C0", 0, 0, 1920, 1080, false},
      {"overlay-1", "index.html?view=overlay&monitor=DUMMY1%401920%2C0", 960, 0, 1280, 720, true},
  };
  for (const Expected& e : expected) {
    const auto w = window(e.label);
    ASSERT_TRUE(w) << e.label;
    EXPECT_EQ(w->options.url, e.url);
    EXPECT_EQ(w->options.title, "Ombrel - 选择区域");
    EXPECT_EQ(w->options.position->x, e.x) << e.label;
    EXPECT_EQ(w->options.position->y, e.y) << e.label;
    EXPECT_EQ(w->options.size->width, e.width) << e.label;
    EXPECT_EQ(w->options.size->height, e.height) << e.label;
    // Hidden and unfocused until the page has drawn the selection; the page
    // then shows its window, taking the focus when its request says so.
    EXPECT_FALSE(w->visible) << e.label;
    EXPECT_FALSE(w->options.focus) << e.label;
    const auto open = events_named("overlay://open");
    // Matched by label, so the test doesn't depend on the order in which the displays are served.
    const auto sent = std::find_if(open.begin(), open.end(), [&](const auto& o) { return o.label == e.label; });
    ASSERT_NE(sent, open.end()) << e.label;
    // Doubled braces are how fmt writes a single one, and a bool is formatted as true or false,
    // which is also valid JSON.
    EXPECT_EQ(sent->payload, fmt::format(R"({{"focus":{},"mode":"region","preset":null,"selection":1}})", e.focused));
    EXPECT_FALSE(w->options.decorations);
    EXPECT_FALSE(w->options.resizable);
    EXPECT_TRUE(w->options.transparent);
    EXPECT_TRUE(w->options.keep_above);
    EXPECT_TRUE(w->options.sticky);
    EXPECT_TRUE(w->options.skip_taskbar);
  }
  EXPECT_TRUE(events_named("overlay://focus").empty());
}

TEST_F(WindowTest, OverlaysAreMadeAgainOnlyForADisplayThatChanged) {
  use_two_displays(std::nullopt);
  session::prepare_region_overlays(*app);
  // The titles serve as markers: an overlay that is built anew gets its usual title back, while
  // one that is kept still says "kept".
  ASSERT_TRUE(desktop.windows().set_title("overlay-0", "kept"));
  ASSERT_TRUE(desktop.windows().set_title("overlay-1", "kept"));
  const recorder::ShellMonitor left{std::string("DUMMY0"), 0, 0, 1920, 1080, 1};
  // Name and origin stay the same, so the monitor key is still DUMMY1@1920,0. Just the size and
  // the scale differ, and that has to be enough for the overlay to be replaced.
  const recorder::ShellMonitor right{std::string("DUMMY1"), 1920, 0, 1280, 1024, 1};
  // The monitor list and the cached geometry describe the same displays and have to be replaced
  // together, or the overlay would be matched to one and sized from the other.
  monitors->set(std::vector<recorder::ShellMonitor>{left, right}, left, std::nullopt);
  *recorder::lock_geometry_cache() = {{1, 0, 0, 1920, 1080}, {2, 1920, 0, 1280, 1024}};
  session::open_region_overlays(*app, "fullscreen");
  EXPECT_EQ(window("overlay-0")->options.title, "kept");
  ASSERT_TRUE(window("overlay-1"));
  EXPECT_EQ(window("overlay-1")->options.title, "Ombrel - 选择区域");
  EXPECT_EQ(window("overlay-1")->options.size->height, 1024);
  // The kept overlay and the new one both have to be told about the new selection.
  EXPECT_EQ(events_named("overlay://open").size(), 2u);

  // A display that went takes its overlay with it.
  monitors->set(std::vector<recorder::ShellMonitor>{left}, left, std::nullopt);
  *recorder::lock_geometry_cache() = {{1, 0, 0, 1920, 1080}};
  // Preparing is enough to remove the surplus overlay; no selection has to be opened for it.
  session::prepare_region_overlays(*app);
  EXPECT_EQ(desktop.windows().labels(), std::vector<std::string>{"overlay-0"});
}

// A page names the tab and the mode: what it sends stays one value and can
// add no parameter of its own.
TEST_F(WindowTest, TheTabAndTheModeStayOneValue) {
  use_two_displays(std::nullopt);
  // "&", "=" and "#" would each end the value or start a new part of the URL; encoded as %26, %3D
  // and %23 they stay inside the tab.
  ui::show_main_window(*app, std::string("library&view=editor#x"));
  EXPECT_EQ(window("main")->options.url, "index.html?view=main&tab=library%26view%3Deditor%23x");
  // The mode travels in the event and not in the URL, so here the quote is the character that
  // matters: it has to arrive escaped inside the JSON string.
  session::open_region_overlays(*app, "region\"&view=main");
  EXPECT_EQ(window("overlay-0")->options.url, "index.html?view=overlay&monitor=DUMMY0%400%2C0");
  EXPECT_EQ(events_named("overlay://open")[0].payload,
            R"({"focus":true,"mode":"region\"&view=main","preset":null,"selection":1})");
}

TEST_F(WindowTest, ScreenshotWindowsOpenOnlyForFrozenDisplays) {
  use_two_displays(std::nullopt);  // no pointer: the primary display takes the focus
  // A frozen image is matched to its display by name and physical origin, and here the second
  // display alone has one.
  state->shot_session.lock()->shots = {{"DUMMY1@1920,0", "/tmp/display-2.bmp", 2560, 1440}};
  ui::open_overlays(*app, "shot", "shot", "", "Ombrel - 截图");
  // The number in the label is the display's place in the list, not a count of opened windows: the
  // only window is shot-1, and there is no shot-0.
  EXPECT_EQ(desktop.windows().labels(), std::vector<std::string>{"shot-1"});
  EXPECT_EQ(window("shot-1")->options.url, "index.html?view=shot&monitor=DUMMY1%401920%2C0");
  // The focus belongs to the primary display, which has no image and so no window; it isn't handed
  // on to the other one.
  EXPECT_FALSE(window("shot-1")->focused);
  EXPECT_FALSE(window("shot-1")->visible);  // the page maps it once its image has painted

  state->shot_session.lock()->shots.clear();
  // The earlier window has to go first, otherwise the empty list below would say nothing about the
  // second call.
  ui::close_windows_with_prefix(*app, "shot-");
  ui::open_overlays(*app, "shot", "shot", "", "Ombrel - 截图");
  EXPECT_TRUE(desktop.windows().labels().empty());
}

TEST_F(WindowTest, ADisplayWhoseWindowCannotBeBuiltDoesNotStopTheOthers) {
  use_two_displays(recorder::PointerPosition{10, 10});
  // Takes the label overlay-0 in advance, so that building the first display's window fails while
  // the second can still succeed.
  shell::WindowOptions squatter;
  squatter.label = "overlay-0";
  squatter.url = "index.html?view=main";
  ASSERT_TRUE(desktop.windows().create(squatter));
  ui::open_overlays(*app, "overlay", "overlay", "&mode=region", "Ombrel - 选择区域");
  EXPECT_EQ(window("overlay-0")->options.url, "index.html?view=main");  // untouched
  ASSERT_TRUE(window("overlay-1"));
  // Opened this way the overlay view is visible at once, unlike the shot view, which waits for its
  // page.
  EXPECT_TRUE(window("overlay-1")->visible);
}

// The first call builds the window and passes the id in the URL, encoded; later calls reuse that
// window and pass the id as the payload of "editor:open". So there is one editor whatever the
// number of calls.
TEST_F(WindowTest, OneEditorIsRetargetedThroughEditorOpen) {
  ui::open_editor_window(*app, "rec one&two");
  const auto editor = window("editor");
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->options.url, "index.html?view=editor&id=rec%20one%26two");
  EXPECT_EQ(editor->options.title, "Ombrel - 编辑与导出");
  EXPECT_EQ(editor->options.size->width, 1120);
  EXPECT_EQ(editor->options.size->height, 740);
  EXPECT_EQ(editor->options.min_size->width, 900);
  EXPECT_EQ(editor->options.min_size->height, 600);
  EXPECT_TRUE(editor->visible);
  EXPECT_TRUE(editor->focused);
  EXPECT_TRUE(events_named("editor:open").empty());

  // Minimized first, so that the second call has to restore the window and not merely send the
  // event.
  ASSERT_TRUE(desktop.windows().minimize("editor"));
  ui::open_editor_window(*app, "second");
  EXPECT_EQ(desktop.windows().labels(), std::vector<std::string>{"editor"});
  EXPECT_FALSE(window("editor")->minimized);
  EXPECT_TRUE(window("editor")->focused);
  const auto open = events_named("editor:open");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].label, "editor");
  EXPECT_EQ(open[0].payload, "\"second\"");
}

TEST_F(WindowTest, TheToastIsDestroyedOnlyWhenThere) {
  ui::close_toast_window(*app);  // nothing open: nothing happens
  EXPECT_TRUE(desktop.windows().labels().empty());

  // A bare window with this label is enough, as close_toast_window is given no handle and finds
  // the toast by name.
  shell::WindowOptions card;
  card.label = "toast";
  card.url = "index.html?view=toast&id=x";
  ASSERT_TRUE(desktop.windows().create(card));
  // With this handler a polite close would leave the toast open, so the test passes only if the
  // window is destroyed outright.
  desktop.windows().set_event_handler([](shell::WindowEvent& e) {
    if (e.kind == shell::WindowEventKind::close_requested) e.prevent_close = true;  // a close request would be refused
  });
  ui::close_toast_window(*app);
  EXPECT_FALSE(desktop.windows().exists("toast"));
}

TEST_F(WindowTest, TheTaskBarPolicyFollowsTheVisibleWindowsAndTheSetting) {
  ui::show_main_window(*app);
  ui::open_editor_window(*app, "id");
  ASSERT_TRUE(desktop.windows().hide("main"));

  // The editor alone keeps the windows in the task bar.
  ui::apply_dock_policy(*app);
  EXPECT_TRUE(ui::dock_visible());
  EXPECT_FALSE(window("main")->options.skip_taskbar);

  // The main window is still hidden, so with the editor gone no window is visible and the policy
  // turns the dock off. The hidden window's own task-bar flag has to follow, or it would be wrong
  // when shown later.
  ASSERT_TRUE(desktop.windows().destroy("editor"));
  ui::apply_dock_policy(*app);
  EXPECT_FALSE(ui::dock_visible());
  EXPECT_TRUE(window("main")->options.skip_taskbar);

  // With the setting on, the icon stays even though no window is visible.
  state->user_settings.write()->show_dock_icon = true;
  ui::apply_dock_policy(*app);
  EXPECT_TRUE(ui::dock_visible());
  EXPECT_FALSE(window("main")->options.skip_taskbar);

  // A window built while the policy hides the icon starts out of the task bar.
  ui::set_dock_visible(*app, false);
  // The setting is still on here, yet both windows start out of the task bar: the option builders
  // follow the process-wide policy last set, not the setting.
  EXPECT_TRUE(ui::editor_window_options("x").skip_taskbar);
  EXPECT_TRUE(ui::main_window_options(std::nullopt).skip_taskbar);
}

}  // namespace
