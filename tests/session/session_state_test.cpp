// The session's pure pieces: the snapshot's JSON, the phase changes, the
// duration texts, error reports, the helper's configuration, and where the
// recording bar, frame and card go.
#include <cmath>
#include <limits>

#include "commands/command_body.h"
#include "session/finalize_thread.h"
#include "session/format_duration.h"
#include "session/recording_config.h"
#include "session/recording_windows.h"
#include "session/region_overlays.h"
#include "session/report_error.h"
#include "session/session_controls.h"
#include "session_test_support.h"

namespace {

using namespace session;
using test_support::eventually;
using test_support::SessionFixture;

// Pins exact texts and coordinates, so a changed key order, number format or margin fails here.
// The plain tests call pure functions with fixed values. The fixture tests set the session and
// settings by hand, call set_phase, report_error or a command function, and then read the windows
// and events back from the headless desktop. No recording is started in them, so a flush is mostly
// enough before looking; only the card shown after a recording is polled for.
TEST(FormatDuration, ShortAndLongRecordings) {
  // Seconds are cut, not rounded: 59.9 stays 00:59. Hours appear from 3600 on and are not padded.
  // Negative and NaN give zero, and infinity stops at the largest 64-bit count:
  // 18446744073709551615 seconds are 5124095576030431 hours and 15 seconds.
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "00:00"},     {-5, "00:00"},        {std::nan(""), "00:00"}, {59.9, "00:59"},
      {65, "01:05"},    {3599.99, "59:59"},   {3600, "1:00:00"},       {3725, "1:02:05"},
      {360000, "100:00:00"}, {std::numeric_limits<double>::infinity(), "5124095576030431:00:15"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_duration(seconds), text) << seconds;
}

TEST(RecStateJson, FieldOrderShortFloatsAndNull) {
  RecState s;
  s.phase = RecPhase::recording;
  s.duration = 1.5;
  s.mic_level = 0.25f;
  // JSON has no infinity or NaN, so both levels have to come out as null, with the key still
  // there.
  s.system_level = std::numeric_limits<float>::infinity();
  s.microphone = true;
  EXPECT_EQ(serialize_rec_state(s),
            R"({"phase":"recording","duration":1.5,"paused":false,"micLevel":0.25,"systemLevel":null,)"
            R"("microphone":true,"systemAudio":false})");
  // 0.1f has to print as 0.1. Widened to double first, it would print as 0.10000000149011612.
  s.mic_level = 0.1f;
  s.system_level = std::nanf("");
  s.phase = RecPhase::finalizing;
  s.paused = true;
  s.duration = 0;
  EXPECT_EQ(serialize_rec_state(s),
            R"({"phase":"finalizing","duration":0.0,"paused":true,"micLevel":0.1,"systemLevel":null,)"
            R"("microphone":true,"systemAudio":false})");
}

class SessionState : public SessionFixture {};

TEST_F(SessionState, IdleClearsTheLevelsAndTheSnapshotFollowsTheRecord) {
  open_probe();
  {
    // The block releases the session lock before set_phase, which works on the same session.
    auto s = state->session.lock();
    s->duration = 12;
    s->mic_level = 0.5f;
    s->system_level = 0.75f;
    s->paused = true;
    s->restart_requested = true;
  }
  // A phase other than idle leaves the duration, levels and paused flag as they were.
  set_phase(*app, RecPhase::paused);
  RecState snap = rec_state_snapshot(*state);
  EXPECT_EQ(snap.duration, 12);
  EXPECT_TRUE(snap.paused);
  // Without a record the audio flags are false whatever the settings say.
  state->user_settings.write()->microphone = true;
  EXPECT_FALSE(snap.microphone);
  EXPECT_FALSE(snap.system_audio);

  // request() asks for the microphone and not for system audio, so with a record the two flags
  // become true and false.
  state->session.lock()->session_record = SessionRecord{request(), "id", {}};
  snap = rec_state_snapshot(*state);
  EXPECT_TRUE(snap.microphone);
  EXPECT_FALSE(snap.system_audio);

  set_phase(*app, RecPhase::idle);
  snap = rec_state_snapshot(*state);
  // Idle clears the duration, the paused flag and the levels. The microphone flag stays true
  // because set_phase does not remove the record.
  EXPECT_EQ(snap, (RecState{RecPhase::idle, 0, false, 0, 0, true, false}));
  EXPECT_TRUE(state->session.lock()->restart_requested);  // left alone
  const auto sent = events("rec://state");
  // One event for each set_phase. Taking a snapshot or storing a record sends nothing.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find(R"("phase":"paused","duration":12.0,"paused":true,"micLevel":0.5)"), std::string::npos);
  // The zeros differ by type: the duration is a double and prints 0.0, the levels are floats and
  // print 0.
  EXPECT_EQ(sent[1], R"({"phase":"idle","duration":0.0,"paused":false,"micLevel":0,"systemLevel":0,)"
                     R"("microphone":true,"systemAudio":false})");
}

TEST_F(SessionState, OnlyExactlyPermissionDeniedOpensThePermissionsTab) {
  open_probe();
  // The trailing space makes it another code: the comparison does not trim, so no window opens.
  report_error(*app, "permission_denied ", "x");
  desktop.flush();
  EXPECT_FALSE(desktop.window("main"));
  report_error(*app, "permission_denied", "没有屏幕录制权限");
  desktop.flush();
  const auto main = desktop.window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->options.url, "index.html?view=main&tab=permissions");
  const auto sent = events("rec://error");
  // Both reports reach the pages with the code unchanged. The window comes on top of the event and
  // does not replace it.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], R"({"code":"permission_denied ","message":"x"})");
  EXPECT_EQ(sent[1], R"({"code":"permission_denied","message":"没有屏幕录制权限"})");
}

TEST(RecordingConfig, KeysInByteOrderFloatsKeptAndBothTargetsSent) {
  BeginRequest req;
  req.monitor_id = "m";
  req.rect = Rect{100, 50.5, 400, 300};
  req.window_id = 42;
  req.fps = 60;
  req.quality = "high";
  req.format = "gif";
  req.system_audio = true;
  req.show_cursor = false;
  // The whole text is compared, so key order and number format count: 400 is written 400.0, while
  // fps stays 60. The gif format has no key here; the helper is given a .mov path.
  EXPECT_EQ(recording_config_text({req, 3, "h264", "", "/d/raw/x.mov", 99}),
            R"({"codec":"h264","displayId":3,"excludePids":[99],"fps":60,"micDeviceId":"","microphone":false,)"
            R"("output":"/d/raw/x.mov","quality":"high","rect":{"height":300.0,"width":400.0,"x":100.0,"y":50.5},)"
            R"("showCursor":false,"systemAudio":true,"windowId":42})");
  req.rect.reset();
  req.window_id.reset();
  req.rect = std::nullopt;
  // Without a region or window their keys are left out. An empty microphone id, as above, is still
  // sent as an empty string. The quote in the path has to be escaped.
  EXPECT_EQ(recording_config_text({req, 3, "hevc", "ci_mic", "/o\"q.mov", 1}),
            R"({"codec":"hevc","displayId":3,"excludePids":[1],"fps":60,"micDeviceId":"ci_mic","microphone":false,)"
            R"("output":"/o\"q.mov","quality":"high","showCursor":false,"systemAudio":true})");
  req.rect = Rect{std::nan(""), 0, 1, 1};
  // A NaN coordinate turns into null on its own, and the rectangle around it is still sent.
  EXPECT_NE(recording_config_text({req, 3, "h264", "", "o", 1}).find(R"("rect":{"height":1.0,"width":1.0,"x":null,"y":0.0})"),
            std::string::npos);
}

TEST(RecordingWindows, BarAndFramePlacement) {
  struct Case {
    std::optional<Rect> rect;
    LocalFrame bar;
  };
  const double W = 1440, H = 900;
  // Below the region the bar needs 10 + 64 + 8 = 82 points. Third case: 900 - 830 leaves 70, so it
  // goes above, at 200 - 64 - 10 = 126. Fourth case: neither strip has room, so it goes inside, at
  // 880 - 64 - 16 = 800. Sideways it is centred and then held 8 points from the edges: 1320 - 150
  // = 1170 becomes 1132, and 50 - 150 = -100 becomes 8.
  const std::vector<Case> cases = {
      {std::nullopt, {570, 808, 300, 64}},                     // whole display
      {Rect{100, 100, 400, 300}, {150, 410, 300, 64}},         // below the region
      {Rect{300, 200, 400, 630}, {350, 126, 300, 64}},         // bottom within 82 points: above it
      {Rect{300, 20, 400, 860}, {350, 800, 300, 64}},          // 20-point strips: inside it
      {Rect{1200, 100, 240, 300}, {1132, 410, 300, 64}},       // at the right edge: W - 308
      {Rect{0, 100, 100, 300}, {8, 410, 300, 64}},             // at the left edge: 8
      {Rect{0, 0, 1439, 899}, {569.5, 808, 300, 64}},          // within 2 points: the whole display
  };
  // The last case takes its height from the whole display but its centre from the rectangle: 1439
  // / 2 - 150 = 569.5, not 570. A failure prints the rectangle's x, or -1 when there is none.
  for (const auto& c : cases) EXPECT_EQ(recbar_frame(W, H, c.rect), c.bar) << (c.rect ? c.rect->x : -1);

  EXPECT_EQ(border_frame(W, H, Rect{100, 100, 400, 300}, true), (LocalFrame{96, 96, 408, 308}));
  // The frame needs both the setting and a real region. A missing or nearly full-size rectangle
  // gives no frame even with the setting on.
  EXPECT_EQ(border_frame(W, H, Rect{100, 100, 400, 300}, false), std::nullopt);
  EXPECT_EQ(border_frame(W, H, std::nullopt, true), std::nullopt);
  EXPECT_EQ(border_frame(W, H, Rect{0, 0, 1439, 899}, true), std::nullopt);
  // The limit is exclusive: 1439 of 1440 counts as the whole display, 1438 does not. The frame may
  // then lie partly outside the display: -4 to the left, and 1438 + 8 = 1446 wide.
  EXPECT_EQ(border_frame(W, H, Rect{0, 0, 1438, 900}, true), (LocalFrame{-4, -4, 1446, 908}));

  const shell::WindowOptions bar = recbar_window_options();
  EXPECT_EQ(bar.url, "index.html?view=recbar");
  EXPECT_EQ(bar.title, "Ombrel - 录制中");
  // The bar is made hidden and without focus, but it has to take clicks, so click_through is off.
  // accept_first_click matters because the bar does not have the focus when it is clicked.
  EXPECT_FALSE(bar.decorations || bar.resizable || bar.visible || bar.focus || bar.click_through);
  EXPECT_TRUE(bar.keep_above && bar.sticky && bar.skip_taskbar && bar.skip_pager && bar.transparent &&
              bar.accept_first_click);
  const shell::WindowOptions frame = border_window_options();
  EXPECT_EQ(frame.title, "Ombrel - 录制范围");
  EXPECT_TRUE(frame.click_through && frame.keep_above && frame.sticky && frame.skip_taskbar);
  // Equal to the 4 points border_frame adds on each side, so keep the two in step.
  EXPECT_EQ(frame.ring_shape, 4.0);
}

TEST(PostCaptureCard, BottomRightOfTheRecordedDisplay) {
  library::RecordingItem item;
  item.id = "a b";
  recorder::MonitorInfo display;
  display.width = 1440;
  display.height = 900;
  shell::WindowOptions o = toast_window_options(item, display);
  EXPECT_EQ(o.label, "toast");
  // The id goes into a query string, so its space has to be percent-encoded.
  EXPECT_EQ(o.url, "index.html?view=toast&id=a%20b");
  EXPECT_EQ(o.title, "Ombrel - 录制完成");
  // The card leaves 12 points at the right, 1440 - 320 - 12 = 1108, and 92 at the bottom, 900 -
  // 262 - 92 = 546.
  EXPECT_EQ(o.position->x, 1108);
  EXPECT_EQ(o.position->y, 546);
  EXPECT_EQ(o.size->width, 320);
  EXPECT_EQ(o.size->height, 262);
  display.x = 1440;
  display.y = -100;
  o = toast_window_options(item, display);
  // The position is on the whole desktop, not within the display, so the display's origin is
  // added: 1440 + 1108 = 2548 and -100 + 546 = 446.
  EXPECT_EQ(o.position->x, 2548);
  EXPECT_EQ(o.position->y, 446);
}

class AfterRecord : public SessionFixture {
 protected:
  // Only the id and output are filled in. The id ends up in the window addresses, the output in
  // the reveal call.
  library::RecordingItem item(const std::string& id) {
    library::RecordingItem i;
    i.id = id;
    i.output = "/videos/" + id + ".mp4";
    return i;
  }
};

TEST_F(AfterRecord, EachSettingDoesExactlyItsAction) {
  open_probe();
  recorder::MonitorInfo display;
  // The recorded display starts at 100 while the fixture's starts at 0, so the card's x tells
  // which one was used.
  display.x = 100;
  display.width = 1440;
  display.height = 900;
  const SessionRecord record{request(), "r1", display};

  // The temporary write guard ends with this statement, so the announcement can read the setting.
  state->user_settings.write()->after_record = "none";
  announce_finished_recording(*app, item("r1"), record);
  desktop.flush();
  EXPECT_EQ(events("rec://finished").size(), 1u);
  // rfind with position 0 matches only at the start, so this compares the beginning of the payload
  // and leaves the later fields open.
  EXPECT_EQ(events("rec://finished")[0].rfind(R"({"id":"r1","name":"","path":"","output":"/videos/r1.mp4",)", 0), 0u);
  EXPECT_EQ(desktop.windows().labels(), std::vector<std::string>{"probe"});
  EXPECT_TRUE(desktop.opener_calls().empty());

  state->user_settings.write()->after_record = "reveal";
  announce_finished_recording(*app, item("r2"), record);
  desktop.flush();
  // The opener's calls add up over the test, so a count of 1 means that the none setting made no
  // call.
  ASSERT_EQ(desktop.opener_calls().size(), 1u);
  EXPECT_EQ(desktop.opener_calls()[0].action, "reveal_path");
  EXPECT_EQ(desktop.opener_calls()[0].target, "/videos/r2.mp4");

  state->user_settings.write()->after_record = "editor";
  announce_finished_recording(*app, item("r3"), record);
  desktop.flush();
  ASSERT_TRUE(desktop.window("editor"));
  EXPECT_EQ(desktop.window("editor")->options.url, "index.html?view=editor&id=r3");
  EXPECT_FALSE(desktop.window("toast"));

  // Anything else is the card, on the recorded display; a second one
  // replaces the first.
  for (const std::string setting : {"toast", "", "Editor"}) {
    // The empty text and the capitalised Editor show that settings are matched exactly, and that
    // an unknown value still gives the user a card.
    state->user_settings.write()->after_record = setting;
    announce_finished_recording(*app, item("r-" + setting), record);
    ASSERT_TRUE(eventually([&] { desktop.flush(); return desktop.window("toast") && desktop.window("toast")->visible; }));
    const auto card = desktop.window("toast");
    // The id changes with each pass, so the address shows that the new card took the old one's
    // place.
    EXPECT_EQ(card->options.url, "index.html?view=toast&id=r-" + setting);
    EXPECT_EQ(card->options.position->x, 1208);
    EXPECT_EQ(card->options.position->y, 546);
    EXPECT_FALSE(card->focused);
  }
  // Without a record the card goes to the display under the pointer.
  announce_finished_recording(*app, item("r9"), std::nullopt);
  ASSERT_TRUE(eventually([&] { desktop.flush(); return desktop.window("toast") && desktop.window("toast")->visible; }));
  // The fixture's display starts at 0, so the 100 of the recorded display is missing: 1108 instead
  // of 1208.
  EXPECT_EQ(desktop.window("toast")->options.position->x, 1108);
  // Announced every time, whatever the setting: r1, r2, r3, three cards and r9 make 7.
  EXPECT_EQ(events("rec://finished").size(), 7u);
}

class SessionControls : public SessionFixture {
 protected:
  // Calls a command's function directly, without the page's message in between. The command name x
  // is a filler.
  shell::IpcAnswer run(shell::IpcAnswer (*body)(const commands::CommandContext&)) {
    return body(commands::CommandContext{app, "x", "main"});
  }
};

TEST_F(SessionControls, WithoutAHelperEveryControlFails) {
  for (auto body : {pause_recording_command, resume_recording_command, stop_recording_command,
                    cancel_recording_command, restart_recording_command}) {
    const shell::IpcAnswer answer = run(body);
    // The failure comes back as a rejection whose body is the plain message, not quoted as JSON.
    EXPECT_EQ(answer.kind, shell::IpcAnswer::Kind::rejection);
    EXPECT_EQ(answer.body, "当前没有在录制");
  }
  EXPECT_EQ(toggle_pause(*app).error(), "当前没有在录制");
  // A refused restart must not leave its flag set, or it could act on a later recording.
  EXPECT_FALSE(state->session.lock()->restart_requested);
  const shell::IpcAnswer status = run(recording_status_command);
  // Unlike the controls, the status has an answer without a session: the idle snapshot.
  EXPECT_EQ(status.body, R"({"phase":"idle","duration":0.0,"paused":false,"micLevel":0,"systemLevel":0,)"
                         R"("microphone":false,"systemAudio":false})");
}

TEST_F(SessionControls, SelectionOpensReopensAndCloses) {
  open_probe();
  // What the overlays' pages were told, in order: event name and payload.
  const auto told = [&](const std::string& label) {
    desktop.flush();
    std::vector<std::string> out;
    for (const auto& e : desktop.sent_events())
      if (e.label == label && e.name.starts_with("overlay://")) out.push_back(e.name + " " + e.payload);
    return out;
  };
  // Without a mode the selection is for a region, as the text sent to the overlay shows.
  EXPECT_EQ(start_selection_command({app, "start_selection", "main"}, std::nullopt).kind, shell::IpcAnswer::Kind::json);
  desktop.flush();
  EXPECT_EQ(phase(), RecPhase::selecting);
  ASSERT_TRUE(desktop.window("overlay-0"));
  // The monitor id DUMMY0@0,0 is encoded for the query: @ becomes %40 and the comma %2C.
  EXPECT_EQ(desktop.window("overlay-0")->options.url, "index.html?view=overlay&monitor=DUMMY0%400%2C0");
  EXPECT_FALSE(desktop.window("overlay-0")->visible);  // the page shows it once drawn
  const std::string first = R"({"focus":true,"mode":"region","preset":null,"selection":1})";
  EXPECT_EQ(told("overlay-0"), std::vector<std::string>{"overlay://open " + first});
  // An overlay that asks gets exactly what the event told it. A window that is no overlay gets
  // null.
  EXPECT_EQ(base::dump_json(overlay_request_json(*app, "overlay-0")), first);
  EXPECT_EQ(base::dump_json(overlay_request_json(*app, "probe")), "null");

  // Opening again ends the first selection and starts a new one in the same
  // window.
  ASSERT_TRUE(desktop.windows().show("overlay-0"));
  (void)start_selection_command({app, "start_selection", "main"}, std::string("window"));
  desktop.flush();
  EXPECT_FALSE(desktop.window("overlay-0")->visible);
  const std::string second = R"({"focus":true,"mode":"window","preset":null,"selection":2})";
  // The close names selection 1 and comes before the open of 2, so a page can tell which selection
  // a message belongs to.
  EXPECT_EQ(told("overlay-0"), (std::vector<std::string>{"overlay://open " + first, R"(overlay://close {"selection":1})",
                                                         "overlay://open " + second}));
  // One selecting state for each opening. Ending the first selection on the way does not report
  // idle in between.
  EXPECT_EQ(events("rec://state").size(), 2u);

  // Cancelling hides the overlay and keeps it for the next selection.
  ASSERT_TRUE(desktop.windows().show("overlay-0"));
  (void)cancel_selection_command({app, "cancel_selection", "main"});
  desktop.flush();
  EXPECT_EQ(phase(), RecPhase::idle);
  ASSERT_TRUE(desktop.window("overlay-0"));
  EXPECT_FALSE(desktop.window("overlay-0")->visible);
  EXPECT_EQ(told("overlay-0").back(), R"(overlay://close {"selection":2})");
  // The window stays but its selection is over, so asking again must not bring back the old
  // request.
  EXPECT_EQ(base::dump_json(overlay_request_json(*app, "overlay-0")), "null");

  // While busy: the selection does not open, cancelling only hides overlays.
  set_phase(*app, RecPhase::recording);
  begin_recording_flow(*app, "region");
  desktop.flush();
  EXPECT_EQ(phase(), RecPhase::recording);
  // Still the two opens and two closes from before: the refused flow told the overlay nothing.
  EXPECT_EQ(told("overlay-0").size(), 4u);
  ASSERT_TRUE(desktop.windows().show("overlay-0"));
  reset_before_capture(*app);
  desktop.flush();
  EXPECT_FALSE(desktop.window("overlay-0")->visible);
  EXPECT_EQ(phase(), RecPhase::recording);
  // The phase was set by hand and there is no helper to cancel, so the fixture's destructor would
  // otherwise wait in vain for idle.
  set_phase(*app, RecPhase::idle);
}

TEST_F(SessionControls, OverlaysAreMadeOnceAndAgainWhenGone) {
  prepare_region_overlays(*app);
  desktop.flush();
  ASSERT_TRUE(desktop.window("overlay-0"));
  // The changed title marks this very window. A window made anew would have the standard title
  // again.
  ASSERT_TRUE(desktop.windows().set_title("overlay-0", "kept"));
  prepare_region_overlays(*app);
  EXPECT_EQ(desktop.window("overlay-0")->options.title, "kept");

  // A window that went (a crashed page's, say) is made again; one that is
  // not ours under an overlay's label gives way.
  ASSERT_TRUE(desktop.windows().destroy("overlay-0"));
  (void)desktop.windows().create(test_support::window_options("overlay-3", "index.html?view=overlay"));
  // There is one display, so overlay-0 is made again and overlay-3, which matches no display, has
  // to go.
  prepare_region_overlays(*app);
  ASSERT_TRUE(desktop.window("overlay-0"));
  EXPECT_EQ(desktop.window("overlay-0")->options.title, "Ombrel - 选择区域");
  EXPECT_FALSE(desktop.window("overlay-3"));
}

}  // namespace
