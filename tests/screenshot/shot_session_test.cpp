// The screenshot session and its commands through the desktop's IPC entry on
// the headless desktop: a scripted helper answers `screenshot`, the windows
// are the desktop's records, and the clipboard its list of writes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "../ui/ui_test_support.h"
#include "commands/invoke.h"
#include "image_fixtures.h"
#include "screenshot/shot_capture.h"
#include "state/app_state.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Drives the screenshot commands as a page would: a test writes the answer the scripted helper
// will give, sends commands through the desktop's IPC entry, then reads window records, clipboard
// writes, files, reports and the shared session state. start_screenshot answers before the capture
// is done, so its results are polled for with this function, which tries the condition at least
// once before looking at the clock. Finishing and cancelling are complete when they answer and are
// checked at once, except for the delayed folder removal. Hooks may run on workers, so what they
// record is atomic or under a mutex.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Success without a value. The kind is checked as well, so a rejection whose text happens to be
// "null" does not pass.
bool answered_null(const shell::IpcAnswer& a) { return a.kind == shell::IpcAnswer::Kind::json && a.body == "null"; }
// An answer that is not a rejection comes back as a text no expected message equals, so a
// comparison fails and shows what was really answered.
std::string rejection(const shell::IpcAnswer& a) {
  return a.kind == shell::IpcAnswer::Kind::rejection ? a.body : "<not a rejection: " + a.body + ">";
}

// Builds on the window fixture, which supplies the desktop, the state and the temporary folder,
// and adds the scripted helper, the hooks and a record of what the hooks were told. A test has to
// call helper_answers before start_screenshot, because the helper replies from that file.
class ShotSessionTest : public test_support::WindowTest {
 protected:
  ShotSessionTest() {
    desktop.set_ipc_handler(commands::invoke_handler);
    use_two_displays(recorder::PointerPosition{2500, 300});  // on DUMMY1
    fs::create_directories(helper_dir);
    // Recording-session stand-ins: what the hooks were asked.
    app->bind_hooks([this](state::AppHooks& hooks) {
      // Events go to the desktop's own windows, so tests can read them back from its list of sent
      // events.
      hooks.emit_to_windows = [this](std::string_view e, std::string_view p) {
        return desktop.windows().emit(e, p).ok();
      };
      hooks.reset_before_capture = [this] { ++resets; };
      // The views are copied into strings because they need not outlive the call.
      hooks.report_error = [this](std::string_view code, std::string_view message) {
        std::lock_guard lock(reports_mutex);
        reports.emplace_back(std::string(code), std::string(message));
      };
    });
  }
  // The hooks point into this fixture, so a worker that outlived it would call into destroyed
  // members. The wait is bounded: after five seconds tear-down goes on regardless.
  ~ShotSessionTest() override {
    // Workers and clean-ups hold the handle; let them end first.
    eventually([this] { return app.use_count() <= 2; }, 5s);  // ours and the installed one
  }

  // The helper's answer: one entry per display, with BMP files (any bytes)
  // in the folder it was given.
  void helper_answers(const std::string& document) { write_file(helper_dir / "screenshot.out", document); }
  // Display 1 has 1920 pixels on 1920 points, so its scale is 1; display 2 has 2560 on 1280, so
  // its scale is 2. The two files hold different short texts, which lets a test tell whose image
  // was served.
  std::string two_display_answer() {
    write_file(dir / "frozen/display-1.bmp", "BM-left");
    write_file(dir / "frozen/display-2.bmp", "BM-right");
    // Doubled braces are literal ones to fmt; {0} is the folder, used for both paths.
    return fmt::format(R"({{"ok": true, "elapsed": 0.0125, "errors": [],
      "displays": [
        {{"displayId": 1, "path": "{0}/display-1.bmp", "width": 1920, "height": 1080,
          "x": 0, "y": 0, "pointWidth": 1920, "pointHeight": 1080}},
        {{"displayId": 2, "path": "{0}/display-2.bmp", "width": 2560, "height": 1440,
          "x": 960, "y": 0, "pointWidth": 1280, "pointHeight": 720}}],
      "windows": [{{"id": 5, "x": 900, "y": 10, "width": 200, "height": 100, "title": "编辑器", "app": "ed", "pid": 1}}]}})",
                       (dir / "frozen").string());
  }

  // A call left unanswered for 15 seconds becomes a rejection with its own text, so the test fails
  // readably instead of reading an empty optional.
  shell::IpcAnswer call(const std::string& command, const std::string& body = "{}",
                        const std::string& label = "main") {
    shell::IpcCall c;
    c.command = command;
    c.window_label = label;
    c.body = body;
    auto answer = desktop.call(std::move(c), 15s);
    return answer ? *answer : shell::IpcAnswer::reject("<no answer>");
  }
  // Sends the body as bytes rather than JSON, which shot_finish insists on. The label stays shot-0
  // even when no such window is open, as in the tests that finish without a session.
  shell::IpcAnswer call_raw(const std::string& command, std::string bytes,
                            std::map<std::string, std::string> headers = {}) {
    shell::IpcCall c;
    c.command = command;
    c.window_label = "shot-0";
    c.raw_body = true;
    c.body = std::move(bytes);
    c.headers = std::move(headers);
    auto answer = desktop.call(std::move(c), 15s);
    return answer ? *answer : shell::IpcAnswer::reject("<no answer>");
  }

  bool shot_windows_open() { return window("shot-0") && window("shot-1"); }
  // The lock is a temporary that lasts until the return value has been built, so the path is
  // copied while it is still held.
  std::optional<fs::path> capture_dir() { return state->shot_session.lock()->capture_dir; }
  // Returns a copy, so a test can look at it while workers go on adding reports.
  std::vector<std::pair<std::string, std::string>> reports_so_far() {
    std::lock_guard lock(reports_mutex);
    return reports;
  }
  // The scripted helper's log has one line per run, so counting line ends counts captures.
  std::size_t helper_calls() {
    const std::string log = read_file(helper_dir / "calls.log");
    return std::size_t(std::count(log.begin(), log.end(), '\n'));
  }

  // Has to stay above fake_dir: members are initialised in the order they are declared, and
  // fake_dir reads this path's characters.
  fs::path helper_dir = dir / "helper";
  ScopedEnv fake_helper{recorder::helper_override_variable, FAKE_CAPTURE_HELPER};
  ScopedEnv fake_dir{"FAKE_CAPTURE_DIR", helper_dir.c_str()};
  std::atomic<int> resets{0};
  std::mutex reports_mutex;
  std::vector<std::pair<std::string, std::string>> reports;
};

TEST_F(ShotSessionTest, AScreenshotFreezesEveryDisplayIntoOneWindowEach) {
  helper_answers(two_display_answer());
  ASSERT_TRUE(answered_null(call("start_screenshot", R"({"mode": "pin"})")));
  ASSERT_TRUE(eventually([&] { return shot_windows_open(); }));
  // The reset hook ran once for the trigger, not once per display.
  EXPECT_EQ(resets.load(), 1);

  // Each window covers its display, full screen; only the one under the
  // pointer takes the focus.
  const auto left = window("shot-0"), right = window("shot-1");
  EXPECT_EQ(left->options.url, "index.html?view=shot&monitor=DUMMY0%400%2C0");
  EXPECT_EQ(left->options.title, "Ombrel - 截图");
  EXPECT_TRUE(left->options.cover_monitor);
  EXPECT_FALSE(left->options.decorations);
  // Positions are in points as the helper reported them, so this is 960 although the display's id
  // says 1920.
  EXPECT_EQ(right->options.position->x, 960);
  EXPECT_EQ(right->options.size->width, 1280);
  EXPECT_FALSE(left->options.focus);
  EXPECT_TRUE(right->options.focus);
  // Mapped by its page once the image painted, and focused on mapping.
  EXPECT_FALSE(right->visible);

  // The helper ran once, into a fresh folder under shots/; the display list
  // came from the geometry it reported.
  EXPECT_EQ(helper_calls(), 1u);
  const auto folder = capture_dir();
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->parent_path(), dir / "data/shots");
  EXPECT_TRUE(fs::is_directory(*folder));

  // Context and image of a frozen display.
  const auto context = call("shot_context", R"({"monitorId": "DUMMY1@1920,0"})", "shot-1");
  ASSERT_EQ(context.kind, shell::IpcAnswer::Kind::json) << context.body;
  const auto doc = nlohmann::json::parse(context.body);
  EXPECT_EQ(doc["monitor"]["id"], "DUMMY1@1920,0");
  EXPECT_EQ(doc["width"], 2560);
  EXPECT_EQ(doc["height"], 1440);
  EXPECT_EQ(doc["mode"], "pin");
  ASSERT_EQ(doc["windows"].size(), 1u);
  // The window starts at 900 and the display at 960, so the page is told 900 - 960 = -60. The
  // window is not clipped at the display's edge.
  EXPECT_EQ(doc["windows"][0]["x"], -60);
  // Checked on the raw text, since parsing would not show that "monitor" is written first.
  EXPECT_EQ(context.body.substr(0, 11), R"({"monitor":)");
  const auto image = call("shot_image", R"({"monitorId": "DUMMY1@1920,0"})", "shot-1");
  EXPECT_EQ(image.kind, shell::IpcAnswer::Kind::bytes);
  EXPECT_EQ(image.body, "BM-right");
  // A display that was not captured gets the same message as a session that is over.
  EXPECT_EQ(rejection(call("shot_context", R"({"monitorId": "DUMMY9@0,0"})")), "截图已结束");

  // A second trigger while the windows are open is ignored.
  ASSERT_TRUE(answered_null(call("start_screenshot")));
  // Nothing is expected to happen, so there is nothing to poll for; the pause gives an unwanted
  // second capture time to show up in the log.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(helper_calls(), 1u);

  // Cancelling closes the windows, clears the session and removes the folder
  // two seconds later.
  ASSERT_TRUE(answered_null(call("shot_cancel")));
  EXPECT_FALSE(window("shot-0"));
  EXPECT_FALSE(window("shot-1"));
  EXPECT_FALSE(state->shot_session.lock()->active);
  EXPECT_EQ(rejection(call("shot_context", R"({"monitorId": "DUMMY1@1920,0"})")), "截图已结束");
  EXPECT_EQ(rejection(call("shot_image", R"({"monitorId": "DUMMY1@1920,0"})")), "截图已结束");
  // One second falls inside the two-second wait, so the folder has to be there still. The poll
  // after it then allows up to about four seconds in total.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(fs::exists(*folder));
  EXPECT_TRUE(eventually([&] { return !fs::exists(*folder); }, 3s));
}

TEST_F(ShotSessionTest, ATriggerDuringTheDelayIsIgnoredAndBadArgumentsStartNothing) {
  helper_answers(two_display_answer());
  for (const char* bad : {R"({"delay": 1.5})", R"({"delay": -1})", R"({"delay": "2"})", R"({"mode": 3})"})
    EXPECT_NE(rejection(call("start_screenshot", bad)), "<not a rejection: null>") << bad;
  // Arguments are checked before the session is claimed; otherwise a bad call would leave it
  // active and block the next trigger.
  EXPECT_FALSE(state->shot_session.lock()->active);

  ASSERT_TRUE(answered_null(call("start_screenshot", R"({"delay": 1})")));
  // Sent while the first trigger is still waiting and no window exists yet, so open windows cannot
  // be the reason it is ignored. It still answers null, like an accepted one.
  ASSERT_TRUE(answered_null(call("start_screenshot")));
  ASSERT_TRUE(eventually([&] { return shot_windows_open(); }, 5s));
  EXPECT_EQ(helper_calls(), 1u);
  // A trigger without a mode is passed to the page as an empty string, not as a missing key.
  EXPECT_EQ(nlohmann::json::parse(call("shot_context", R"({"monitorId": "DUMMY0@0,0"})").body)["mode"], "");
}

// Here the windows go away without shot_cancel or shot_finish. A session whose windows are gone
// must not block the next trigger, or screenshots would stay unavailable.
TEST_F(ShotSessionTest, StrayWindowsGoneWithoutAnEndLetTheNextTriggerStartAfresh) {
  helper_answers(two_display_answer());
  ASSERT_TRUE(answered_null(call("start_screenshot")));
  ASSERT_TRUE(eventually([&] { return shot_windows_open(); }));
  (void)desktop.windows().destroy("shot-0");
  (void)desktop.windows().destroy("shot-1");
  ASSERT_TRUE(answered_null(call("start_screenshot", R"({"mode": "ocr"})")));
  // The count is part of the condition because the new windows have to come from a second helper
  // run.
  ASSERT_TRUE(eventually([&] { return shot_windows_open() && helper_calls() == 2; }));
  EXPECT_EQ(state->shot_session.lock()->action, "ocr");
}

// The rows cover a helper that gives no reason, one that names code and message, one that reports
// success without displays, and one whose output is not JSON. A missing reason gets the general
// text, and no displays at all is treated as a missing permission. For the last row only the code
// is compared.
TEST_F(ShotSessionTest, CaptureFailuresEndTheSessionAndAreReportedWithTheirCode) {
  struct Case {
    std::string answer;
    std::string code;
    std::string message;
  } cases[] = {
      {R"({"ok": false})", "shot_failed", "截屏失败"},
      {R"({"ok": false, "code": "permission_denied", "message": "没有屏幕录制权限"})", "permission_denied",
       "没有屏幕录制权限"},
      {R"({"ok": true, "displays": [], "windows": "broken"})", "permission_denied",
       "截屏失败，请确认已授予屏幕录制权限"},
      {"not json", "shot_failed", ""},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    helper_answers(c.answer);
    ASSERT_TRUE(answered_null(call("start_screenshot")));
    // Reports pile up over the rows, so each round waits for one more than the rounds before it.
    ASSERT_TRUE(eventually([&] { return reports_so_far().size() == n + 1; })) << c.answer;
    const auto [code, message] = reports_so_far()[n++];
    EXPECT_EQ(code, c.code) << c.answer;
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
    }
    // Checked without polling, so the session has to be cleared before the error is reported. The
    // next row depends on it too: its trigger would be ignored while a session is active.
    EXPECT_FALSE(state->shot_session.lock()->active);
    EXPECT_FALSE(window("shot-0"));
  }
}

TEST_F(ShotSessionTest, AHelperThatHangsEndsTheSessionAtItsDeadline) {
  const fs::path hanging = dir / "hanging-helper";
  // With exec, sleep takes the shell's place, so the process that hangs is the very one that was
  // started and no child is left holding its output.
  write_file(hanging, "#!/bin/sh\nexec sleep 60\n");
  fs::permissions(hanging, fs::perms::owner_all);
  // Overrides the scripted helper for this test only. It is declared after the path it points to
  // and so is destroyed before it.
  ScopedEnv stuck{recorder::helper_override_variable, hanging.c_str()};
  ASSERT_TRUE(answered_null(call("start_screenshot")));
  // The command has answered although the helper is still hanging, so the session is active while
  // the capture runs elsewhere.
  EXPECT_TRUE(state->shot_session.lock()->active);
  ASSERT_TRUE(eventually([&] { return !reports_so_far().empty(); }, screenshot::capture_deadline + 5s));
  EXPECT_EQ(reports_so_far()[0], (std::pair<std::string, std::string>{"shot_failed", "录制助手无响应"}));
  EXPECT_FALSE(state->shot_session.lock()->active);
}

// Adds what the finishing commands need: an open session, the save settings, and views of the save
// folder and of the images put on the clipboard. Tests whose command works without a session skip
// open_session.
class ShotFinishTest : public ShotSessionTest {
 protected:
  // A failed ASSERT leaves only this helper, not the test that called it.
  void open_session() {
    helper_answers(two_display_answer());
    ASSERT_TRUE(answered_null(call("start_screenshot")));
    ASSERT_TRUE(eventually([&] { return shot_windows_open(); }));
  }
  // The write handle is held to the end of the function, so the three settings change together.
  // The folder is not created here.
  void set_shot_settings(const std::string& format, bool auto_save) {
    auto s = state->user_settings.write();
    s->shot_dir = (dir / "Pictures/截图").string();
    s->shot_format = format;
    s->shot_auto_save = auto_save;
  }
  // Sorted because directory order is unspecified. A folder that does not exist yet counts as
  // empty, where the iterator would throw.
  std::vector<fs::path> saved_files() {
    std::vector<fs::path> out;
    if (fs::exists(dir / "Pictures/截图"))
      for (auto& e : fs::directory_iterator(dir / "Pictures/截图")) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Keeps the order of writing, so back() is the latest image and text writes do not disturb the
  // count.
  std::vector<shell::HeadlessShell::ClipboardWrite> pngs() {
    std::vector<shell::HeadlessShell::ClipboardWrite> out;
    for (auto& w : desktop.clipboard_writes())
      if (w.kind == "png") out.push_back(w);
    return out;
  }
};

TEST_F(ShotFinishTest, CopyEndsTheSessionAndOffersTheBytesAsPng) {
  set_shot_settings("png", false);
  open_session();
  const std::string png = test_support::pattern_image(40, 30);
  const auto answer = call_raw("shot_finish", png, {{"x-action", "copy"}, {"x-rect", "1,2,40,30"}});
  EXPECT_TRUE(answered_null(answer)) << answer.body;
  // No polling: the windows are closed before the command answers.
  EXPECT_FALSE(window("shot-0"));
  ASSERT_EQ(pngs().size(), 1u);
  // The clipboard gets the very bytes that were sent, not a re-encoded image.
  EXPECT_EQ(pngs()[0].data, png);
  EXPECT_TRUE(saved_files().empty());

  // With automatic save the copy also lands in the folder and answers its path.
  set_shot_settings("png", true);
  // Sent without headers and after the session has ended; finishing needs neither.
  const auto saved = call_raw("shot_finish", png);
  ASSERT_EQ(saved.kind, shell::IpcAnswer::Kind::json) << saved.body;
  ASSERT_EQ(saved_files().size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(saved.body), saved_files()[0].string());
  // Saving along with a copy shows no card; that belongs to the save action.
  EXPECT_FALSE(window("toast"));
}

// The kind of body is checked before the session is touched, so the selection on screen survives
// and nothing is reported. A bad image sent as bytes takes the other path, as the next test shows.
TEST_F(ShotFinishTest, AJsonBodyIsRefusedAndLeavesTheWindowsOpen) {
  open_session();
  const auto answer = call("shot_finish", R"({"x": 1})", "shot-0");
  EXPECT_EQ(rejection(answer), "无效的图片数据");
  EXPECT_TRUE(shot_windows_open());
  EXPECT_TRUE(reports_so_far().empty());
}

TEST_F(ShotFinishTest, ABrokenImageIsReportedAfterTheSessionEnded) {
  open_session();
  const auto answer = call_raw("shot_finish", "not a png", {{"x-action", "copy"}});
  EXPECT_EQ(rejection(answer), "不是有效的 PNG 图片");
  // The session ends before the bytes are checked, so the page is gone by then and the reported
  // error stands beside the rejection.
  EXPECT_FALSE(window("shot-0"));
  ASSERT_EQ(reports_so_far().size(), 1u);
  EXPECT_EQ(reports_so_far()[0].first, "shot_output");
  // A PNG too large to decode is refused by its header alone.
  EXPECT_EQ(rejection(call_raw("shot_finish", test_support::png_header_only(40000, 40000))),
            "图片过大（40000×40000），无法处理");
  EXPECT_TRUE(pngs().empty());
}

TEST_F(ShotFinishTest, SaveWritesUniqueFilesAndShowsTheCard) {
  set_shot_settings("png", false);
  const std::string png = test_support::pattern_image(20, 10);
  const auto first = call_raw("shot_finish", png, {{"x-action", "save"}});
  // The same image right after the first: it needs a name of its own, or the first file would be
  // overwritten and only one would be found.
  const auto second = call_raw("shot_finish", png, {{"x-action", "save"}});
  ASSERT_EQ(first.kind, shell::IpcAnswer::Kind::json) << first.body;
  const auto files = saved_files();
  ASSERT_EQ(files.size(), 2u);
  const std::string name = fs::path(nlohmann::json::parse(first.body).get<std::string>()).filename().string();
  EXPECT_TRUE(name.starts_with("截图 ")) << name;
  EXPECT_TRUE(name.ends_with(".png")) << name;
  EXPECT_EQ(read_file(files[0]), png);
  const auto card = window("toast");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->options.title, "Ombrel - 截图已保存");
  // The x below follows from this width: the card starts at 960 + 1280 - 332 = 1908 and ends at
  // 2228, 12 points short of the display's right edge at 2240.
  EXPECT_EQ(card->options.size->width, 320);
  // The pointer is on DUMMY1 (960, 0, 1280 × 720 points).
  EXPECT_EQ(card->options.position->x, 960 + 1280 - 332);
  EXPECT_EQ(card->options.position->y, 720 - 354);
  EXPECT_FALSE(card->options.focus);
  EXPECT_TRUE(card->options.url.starts_with("index.html?view=toast&shot=%2F"));
  (void)second;
}

TEST_F(ShotFinishTest, JpegOnlyForExactlyJpgAndOtherImagesAreNeverSavedUnderAPngName) {
  const std::string png = test_support::pattern_image(20, 10);
  // The setting is compared exactly, case included, and whatever is not "jpg" falls back to PNG.
  set_shot_settings("JPG", false);
  auto answer = call_raw("shot_finish", png, {{"x-action", "save"}});
  EXPECT_TRUE(nlohmann::json::parse(answer.body).get<std::string>().ends_with(".png"));
  set_shot_settings("jpg", false);
  answer = call_raw("shot_finish", png, {{"x-action", "save"}});
  const std::string jpg = nlohmann::json::parse(answer.body).get<std::string>();
  ASSERT_TRUE(jpg.ends_with(".jpg")) << jpg;
  // A JPEG file starts with FF D8, so the content was converted and not just renamed.
  EXPECT_EQ(read_file(jpg).substr(0, 2), "\xFF\xD8");

  // save_image_copy: a BMP copied under the PNG format is re-encoded as PNG.
  set_shot_settings("png", false);
  write_file(dir / "in.bmp", test_support::pattern_image(8, 8, "bmp"));
  answer = call("save_image_copy", nlohmann::json{{"path", (dir / "in.bmp").string()}}.dump(), "pin-x");
  ASSERT_EQ(answer.kind, shell::IpcAnswer::Kind::json) << answer.body;
  const std::string copy = read_file(nlohmann::json::parse(answer.body).get<std::string>());
  EXPECT_EQ(copy.substr(0, 4), "\x89PNG");
  // Both formats are lossless, so the pixels have to match exactly.
  EXPECT_EQ(test_support::decode_pixels(copy).rgba, test_support::decode_pixels(read_file(dir / "in.bmp")).rgba);
  EXPECT_TRUE(rejection(call("save_image_copy", R"({"path": "/nonexistent/a.png"})")).starts_with("无法读取文件"));
}

TEST_F(ShotFinishTest, PinOpensAWindowSizedByTheDisplay) {
  // 3000 × 1000 pixels on DUMMY1 (1280 × 720 points, scale 2): 1500 × 500
  // points, cut to 80 % of the width: F = 1024 / 1500.
  const std::string png = test_support::pattern_image(3000, 1000);
  // The header decodes to DUMMY1@1920,0; "@" and "," arrive as %40 and %2C.
  auto answer = call_raw("shot_finish", png, {{"x-action", "pin"}, {"x-monitor", "DUMMY1%401920%2C0"}});
  ASSERT_TRUE(answered_null(answer)) << answer.body;
  std::optional<shell::HeadlessShell::WindowRecord> pin;
  for (const std::string& label : desktop.windows().labels())
    if (label.starts_with("pin-")) pin = window(label);
  ASSERT_TRUE(pin);
  EXPECT_NEAR(pin->options.size->width, 1024, 1e-9);
  EXPECT_NEAR(pin->options.size->height, 500.0 * 1024 / 1500, 1e-9);
  // Centred on its display: 960 + 128 = 1088. The display's own offset has to be added, or the pin
  // would land on DUMMY0.
  EXPECT_NEAR(pin->options.position->x, 960 + (1280 - 1024) / 2.0, 1e-9);
  EXPECT_TRUE(pin->visible);
  EXPECT_TRUE(pin->focused);
  // The page is given the full pixel size and the scale, not the reduced window size.
  EXPECT_NE(pin->options.url.find("&w=3000&h=1000&scale=2"), std::string::npos);
  // The pin's image is stored as a file under data/pins.
  const auto pins = std::distance(fs::directory_iterator(dir / "data/pins"), fs::directory_iterator{});
  EXPECT_EQ(pins, 1);

  // An unknown display: the one under the pointer, at the rectangle.
  answer = call_raw("shot_finish", test_support::pattern_image(200, 100),
                    {{"x-action", "pin"}, {"x-monitor", "nope"}, {"x-rect", "10.00,20.00,100.00,50.00"}});
  ASSERT_TRUE(answered_null(answer)) << answer.body;
  int small = 0;
  for (const std::string& label : desktop.windows().labels()) {
    const auto w = window(label);
    // Tells the second pin from the first: 200 pixels at scale 2 are 100 points, while the first
    // is 1024 wide.
    if (label.starts_with("pin-") && w->options.size->width == 100) {
      ++small;
      // 960 + 10: the rectangle counts from the display that was chosen, not from the desktop's
      // origin.
      EXPECT_EQ(w->options.position->x, 970);
      EXPECT_EQ(w->options.position->y, 20);
    }
  }
  EXPECT_EQ(small, 1);
}

// A name ending in .png, in either case, promises PNG: its bytes are passed on unchanged, and
// other content is refused. With any other name, or no extension, the content decides the format
// and the clipboard gets a PNG made from it.
TEST_F(ShotFinishTest, ClipboardCommandsDecodeByContentExceptForPngNames) {
  write_file(dir / "a.PNG", test_support::pattern_image(6, 6));
  write_file(dir / "b.jpg", test_support::pattern_image(6, 6, "jpeg"));
  write_file(dir / "c", test_support::pattern_image(6, 6, "tiff"));
  write_file(dir / "d.png", test_support::pattern_image(6, 6, "jpeg"));
  auto path_arg = [&](const char* name) { return nlohmann::json{{"path", (dir / name).string()}}.dump(); };
  EXPECT_TRUE(answered_null(call("copy_image", path_arg("a.PNG"))));
  EXPECT_EQ(pngs().back().data, read_file(dir / "a.PNG"));
  EXPECT_TRUE(answered_null(call("copy_image", path_arg("b.jpg"))));
  EXPECT_EQ(pngs().back().data.substr(0, 4), "\x89PNG");
  EXPECT_TRUE(answered_null(call("copy_image", path_arg("c"))));
  EXPECT_EQ(test_support::decode_pixels(pngs().back().data).rgba,
            test_support::decode_pixels(read_file(dir / "c")).rgba);
  EXPECT_EQ(rejection(call("copy_image", path_arg("d.png"))), "不是有效的 PNG 图片");
  EXPECT_TRUE(rejection(call("copy_image", path_arg("missing.png"))).starts_with("无法读取文件"));
  // One each for a.PNG, b.jpg and c; the two refused calls wrote nothing.
  EXPECT_EQ(pngs().size(), 3u);

  EXPECT_TRUE(answered_null(call("copy_text", R"({"text": ""})")));
  EXPECT_TRUE(answered_null(call("copy_text", R"({"text": "识别的文字"})")));
  const auto writes = desktop.clipboard_writes();
  EXPECT_EQ(writes.back().kind, "text");
  EXPECT_EQ(writes.back().data, "识别的文字");
  // Empty text is still written, so it replaces what the clipboard held.
  EXPECT_EQ(writes[writes.size() - 2].data, "");
}

// Two outcomes: from idle the recorder goes to selecting with the region filled in, and during a
// recording only the screenshot ends.
TEST_F(ShotFinishTest, ShotToRecordEndsTheSessionAndPresetsTheRegionOnlyFromIdle) {
  open_session();
  auto answer = call("shot_to_record",
                     R"({"monitorId": "DUMMY1@1920,0", "rect": {"x": 10, "y": 20.5, "width": 300, "height": 200}})",
                     "shot-1");
  ASSERT_TRUE(answered_null(answer)) << answer.body;
  EXPECT_FALSE(window("shot-1"));
  EXPECT_EQ(state->session.lock()->phase, session::RecPhase::selecting);
  const auto overlay = window("overlay-1");
  ASSERT_TRUE(overlay);
  // The region reaches every overlay's page with the selection.
  size_t told = 0;
  for (const auto& e : desktop.sent_events()) {
    if (e.name != "overlay://open") continue;
    // The numbers reach the page as they came in, without conversion to pixels, although DUMMY1
    // has scale 2.
    EXPECT_NE(e.payload.find(R"("mode":"region","preset":"DUMMY1@1920,0|10,20.5,300,200")"), std::string::npos);
    ++told;
  }
  EXPECT_EQ(told, 2u);
  EXPECT_TRUE(window("overlay-0"));

  // A recording under way: the screenshot ends, nothing opens.
  state->session.lock()->phase = session::RecPhase::recording;
  (void)desktop.windows().destroy("overlay-0");
  (void)desktop.windows().destroy("overlay-1");
  // A screenshot can be taken while a recording runs. The old overlays were removed first, so one
  // found below would have to be new.
  open_session();
  ASSERT_TRUE(answered_null(call("shot_to_record", R"({"monitorId": "DUMMY0@0,0", "rect": null})")));
  EXPECT_FALSE(window("shot-0"));
  EXPECT_FALSE(window("overlay-0"));
  EXPECT_EQ(state->session.lock()->phase, session::RecPhase::recording);
  // A rect may be null or an object; a bare number is refused.
  EXPECT_NE(rejection(call("shot_to_record", R"({"monitorId": "DUMMY0@0,0", "rect": 5})")),
            "<not a rejection: null>");
}

TEST_F(ShotFinishTest, FocusIsSentToEveryWindowWithOrWithoutASession) {
  shell::WindowOptions main_window;
  main_window.label = "main";
  main_window.url = "index.html?view=main";
  (void)desktop.windows().create(main_window);
  // No screenshot session was started here, and the event still goes out.
  EXPECT_TRUE(answered_null(call("shot_focus", R"({"monitorId": "显示器"})")));
  desktop.flush();
  const auto focus = events_named("shot://focus");
  ASSERT_FALSE(focus.empty());
  // The payload is JSON, so the quotes are part of it.
  EXPECT_EQ(focus[0].payload, R"("显示器")");
}

}  // namespace
