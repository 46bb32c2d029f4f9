// The session from begin_recording to its end, with the scripted stand-in as
// the capture helper (it can hang, crash and answer on cue) and the headless
// desktop: phases, windows, events, restarts, and the guards against two
// starts at once, stale helpers and a helper that never starts.
#include <signal.h>

#include <atomic>
#include <barrier>
#include <nlohmann/json.hpp>

#include "session/capture_events.h"
#include "session/session_controls.h"
#include "session/start_recording.h"
#include "session_test_support.h"

namespace {

using namespace session;
using namespace std::chrono_literals;
using nlohmann::json;
using test_support::eventually;
using test_support::SessionFixture;

class SessionFlow : public SessionFixture {
 protected:
  // The guard lives to the end of the function, so the id is copied while the lock is held.
  // Without a record the result is an empty string.
  std::string current_id() {
    auto s = state->session.lock();
    return s->session_record ? s->session_record->recording_id : "";
  }
};

TEST_F(SessionFlow, ARegionRecordingRunsThroughItsPhasesAndWindows) {
  open_probe();
  {
    // The block ends the write guard before start_recording, which works with the same settings.
    auto settings = state->user_settings.write();
    settings->show_border = true;
    settings->remember_region = true;
    settings->codec = "hevc";
    settings->mic_device = "ci_mic";
  }
  const Rect rect{100, 100, 400, 300};
  ASSERT_TRUE(start_recording(app, request(rect)).ok());
  const std::string id = current_id();
  // This also rules out the empty string current_id gives without a record. The id becomes the
  // movie's file name below.
  ASSERT_EQ(id.size(), 36u);
  ASSERT_TRUE(reaches(RecPhase::recording));

  // What the helper was given, and what the settings kept.
  ASSERT_EQ(starts().size(), 1u);
  const json config = json::parse(starts()[0]);
  EXPECT_EQ(config["output"], (state->data_dir / "raw" / (id + ".mov")).string());
  // The request names DUMMY0@0,0. The 7 comes from the geometry cache entry the fixture made for
  // the display at 0,0 of 1440 by 900.
  EXPECT_EQ(config["displayId"], 7);
  EXPECT_EQ(config["codec"], "hevc");
  EXPECT_EQ(config["micDeviceId"], "ci_mic");
  // The JSON library compares numbers by value, so 300 would equal 300.0 here. The exact text is
  // pinned in the RecordingConfig test.
  EXPECT_EQ(config["rect"], (json{{"height", 300.0}, {"width", 400.0}, {"x", 100.0}, {"y", 100.0}}));
  // The keys have to be absent, not null: contains is true for a null member as well.
  EXPECT_FALSE(config.contains("windowId") || config.contains("outputScale"));
  {
    auto settings = state->user_settings.read();
    EXPECT_EQ(settings->fps, 30u);
    EXPECT_EQ(settings->quality, "medium");
    EXPECT_TRUE(settings->microphone);
    ASSERT_TRUE(settings->last_region);
    // The region is kept with its monitor's id, so the same numbers on another display would not
    // compare equal.
    EXPECT_EQ(*settings->last_region, (state::SavedRegion{"DUMMY0@0,0", 100, 100, 400, 300}));
  }
  // Read without polling: the file must already be written once the session is recording.
  EXPECT_NE(read_file(state->settings_path).find("\"fps\": 30"), std::string::npos);

  // The bar below the region, the frame around it, both raised without focus.
  desktop.flush();
  // One flush is not enough, because the window may be asked for after it. Each poll flushes
  // again, and checks that the window exists before reading visible.
  ASSERT_TRUE(eventually([&] { desktop.flush(); return desktop.window("recbar") && desktop.window("recbar")->visible; }));
  const auto bar = desktop.window("recbar");
  // The bar is centred on the region: 100 + 400 / 2 - 300 / 2 = 150. Its top is 10 points below
  // the region's bottom: 100 + 300 + 10 = 410.
  EXPECT_EQ(bar->options.position->x, 150);
  EXPECT_EQ(bar->options.position->y, 410);
  EXPECT_EQ(bar->options.size->width, 300);
  EXPECT_FALSE(bar->focused);
  EXPECT_GE(bar->raised, 1);
  ASSERT_TRUE(eventually([&] { desktop.flush(); return desktop.window("border") && desktop.window("border")->visible; }));
  const auto frame = desktop.window("border");
  // The frame reaches 4 points past the region on every side: 100 - 4 = 96, and 300 + 2 * 4 = 308.
  EXPECT_EQ(frame->options.position->x, 96);
  EXPECT_EQ(frame->options.size->height, 308);
  EXPECT_TRUE(frame->click_through);

  // An ok result does not yet mean paused. The phase moves when the helper reports it, hence the
  // wait after each control.
  ASSERT_TRUE(session_pause(*app).ok());
  ASSERT_TRUE(reaches(RecPhase::paused));
  EXPECT_TRUE(state->session.lock()->paused);
  ASSERT_TRUE(toggle_pause(*app).ok());  // resumes
  ASSERT_TRUE(reaches(RecPhase::recording));

  ASSERT_TRUE(session_stop(*app).ok());
  // The stand-in's movie is not a movie: finishing fails, the session is idle.
  ASSERT_TRUE(reaches(RecPhase::idle));
  // The phase turns idle before the error is sent, so reaching idle does not prove that the event
  // is there.
  ASSERT_TRUE(eventually([&] { return !events("rec://error").empty(); }));
  const json error = json::parse(events("rec://error").back());
  EXPECT_EQ(error["code"], "finalize_failed");
  EXPECT_TRUE(error["message"].get<std::string>().starts_with("保存录制失败：")) << error;
  desktop.flush();
  EXPECT_FALSE(desktop.window("recbar"));
  EXPECT_FALSE(desktop.window("border"));
  EXPECT_FALSE(desktop.window("toast"));
  EXPECT_TRUE(events("rec://finished").empty());
  EXPECT_FALSE(state->session.lock()->control);
  // With the control released there is no helper to ask, so a second stop is refused instead of
  // ending the session twice.
  EXPECT_EQ(session_stop(*app).error(), "当前没有在录制");

  std::vector<std::string> phases;
  for (const auto& payload : events("rec://state")) {
    const std::string p = json::parse(payload)["phase"];
    if (phases.empty() || phases.back() != p) phases.push_back(p);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"starting", "recording", "paused", "recording", "finalizing", "idle"}));
}

TEST_F(SessionFlow, AWholeDisplayGetsNoFrameAndAMissingHelperAnswersAtOnce) {
  open_probe();
  state->user_settings.write()->show_border = true;
  ASSERT_TRUE(start_recording(app, request()).ok());
  ASSERT_TRUE(reaches(RecPhase::recording));
  ASSERT_TRUE(eventually([&] { desktop.flush(); return desktop.window("recbar").has_value(); }));
  // Without a region the 64-point bar sits 28 points above the display's bottom: 900 - 64 - 28 =
  // 808.
  EXPECT_EQ(desktop.window("recbar")->options.position->y, 808);
  // show_border is on, so it is the missing rectangle that keeps the frame away.
  EXPECT_FALSE(desktop.window("border"));
  EXPECT_FALSE(json::parse(starts()[0]).contains("rect"));
  ASSERT_TRUE(session_cancel(*app).ok());
  ASSERT_TRUE(reaches(RecPhase::idle));
  EXPECT_TRUE(events("rec://error").empty());  // a cancel reports nothing

  // Drops the first recording's events, so the last two states below belong to the failed start.
  desktop.clear_records();
  ScopedEnv missing(recorder::helper_override_variable, (dir / "no-helper-here").c_str());
  // The launch itself fails, so the caller gets the error as the return value and has nothing to
  // wait for.
  EXPECT_EQ(start_recording(app, request()).error(), "无法启动录制助手");
  EXPECT_EQ(phase(), RecPhase::idle);
  // The starting phase was already announced, so the failed launch has to undo it: idle again, and
  // no record left.
  EXPECT_FALSE(state->session.lock()->session_record);
  const auto sent = events("rec://state");
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(json::parse(sent[sent.size() - 2])["phase"], "starting");
  EXPECT_EQ(json::parse(sent.back())["phase"], "idle");
}

TEST_F(SessionFlow, ABusySessionRefusesAndLeavesSettingsAndOverlaysAlone) {
  ASSERT_TRUE(start_recording(app, request()).ok());
  ASSERT_TRUE(reaches(RecPhase::recording));
  ASSERT_TRUE(desktop.windows().create(test_support::window_options("overlay-0", "index.html?view=overlay")).ok());
  BeginRequest other = request(Rect{1, 2, 3, 4});
  // Together with remember_region this makes a leak visible: a refused start that touched the
  // settings would leave fps 5 or the region 1,2,3,4.
  other.fps = 5;
  state->user_settings.write()->remember_region = true;
  EXPECT_EQ(start_recording(app, other).error(), "正在录制中");
  EXPECT_EQ(state->user_settings.read()->fps, 30u);
  EXPECT_FALSE(state->user_settings.read()->last_region);
  EXPECT_TRUE(desktop.window("overlay-0"));
  other.monitor_id = "DUMMY9@0,0";
  ASSERT_TRUE(session_cancel(*app).ok());
  ASSERT_TRUE(reaches(RecPhase::idle));
  // The session is idle again, so this refusal comes from the unknown monitor. The launch count
  // stays at 1 because neither refusal started a helper.
  EXPECT_EQ(start_recording(app, other).error(), "找不到显示器，请重新选择");
  EXPECT_EQ(starts().size(), 1u);
}

TEST_F(SessionFlow, TwoStartsAtOnceStartOneHelper) {
  for (int round = 0; round < 8; ++round) {
    // The barrier lets both threads go together so that their calls overlap. Which one wins is
    // chance, hence the several rounds.
    std::barrier sync(2);
    std::atomic<int> ok{0};
    std::vector<std::string> failures;
    std::mutex m;
    auto start = [&] {
      sync.arrive_and_wait();
      auto r = start_recording(app, request());
      if (r) {
        ++ok;
      } else {
        std::lock_guard lock(m);
        failures.push_back(r.error());
      }
    };
    // Both threads are joined before any ASSERT, which returns from the test: destroying a
    // joinable std::thread ends the process.
    std::thread a(start), b(start);
    a.join();
    b.join();
    EXPECT_EQ(ok.load(), 1) << "round " << round;
    EXPECT_EQ(failures, std::vector<std::string>{"正在录制中"});
    ASSERT_TRUE(reaches(RecPhase::recording));
    ASSERT_TRUE(session_cancel(*app).ok());
    // The next round needs an idle session, or both of its starts would be refused.
    ASSERT_TRUE(reaches(RecPhase::idle));
    // The log grows over the rounds: 1 launch after round 0, 8 after round 7.
    EXPECT_EQ(starts().size(), static_cast<std::size_t>(round + 1));
  }
}

TEST_F(SessionFlow, AHelperThatNeverStartsIsGivenUpStoppedAndReaped) {
  open_probe();
  set_start_timeout(300ms);
  set_mode("hang");
  ASSERT_TRUE(start_recording(app, request()).ok());
  EXPECT_EQ(phase(), RecPhase::starting);
  ASSERT_TRUE(reaches(RecPhase::idle, 5s));
  // The timeout is set by a free function, not on the app, so it would carry over into later
  // tests.
  set_start_timeout(default_start_timeout);
  ASSERT_TRUE(eventually([&] { return !events("rec://error").empty(); }));
  EXPECT_EQ(json::parse(events("rec://error")[0])["code"], "start_timeout");
  EXPECT_FALSE(state->session.lock()->control);
  // Released, the stand-in (which ignores the end of its input) is killed
  // by the reaper and collected.
  const pid_t pid = std::stoi(lines("pids.log").at(0));
  // Signal 0 sends nothing and only asks whether the process exists. A killed process that nobody
  // has waited for still exists, so this passes only after it was collected.
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }, 15s));
  // Its crash, when its output ends, belongs to a session that is over.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(events("rec://error").size(), 1u);
}

TEST_F(SessionFlow, ACrashEndsTheSessionOnceAndARestartStartsTheSameRequestAgain) {
  open_probe();
  set_mode("crash");
  ASSERT_TRUE(start_recording(app, request()).ok());
  ASSERT_TRUE(eventually([&] { return !events("rec://error").empty(); }));
  ASSERT_TRUE(reaches(RecPhase::idle));
  // The absence of a second error cannot be polled for, so the test gives it time to arrive.
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(events("rec://error").size(), 1u);
  EXPECT_EQ(events("rec://error")[0],
            R"({"code":"crashed","message":"录制意外中断，已录内容可在「最近录制」中恢复"})");
  desktop.flush();
  EXPECT_FALSE(desktop.window("recbar"));

  set_mode("normal");
  ASSERT_TRUE(start_recording(app, request(Rect{10, 10, 200, 100})).ok());
  ASSERT_TRUE(reaches(RecPhase::recording));
  const std::string first = current_id();
  ASSERT_TRUE(session_restart(*app).ok());
  // The launch count is awaited first: just after session_restart the old session may still be
  // recording, and reaches alone would accept it. The three launches are the crashed one, the
  // first normal one and its restart.
  ASSERT_TRUE(eventually([&] { return starts().size() == 3; }));
  ASSERT_TRUE(reaches(RecPhase::recording));
  const std::string second = current_id();
  EXPECT_NE(first, second);
  EXPECT_FALSE(state->session.lock()->restart_requested);
  json a = json::parse(starts()[1]), b = json::parse(starts()[2]);
  EXPECT_NE(a["output"], b["output"]);
  // The output path contains the session's id, so it is the one key that has to differ. The rest
  // must be equal.
  a.erase("output");
  b.erase("output");
  EXPECT_EQ(a, b);

  // A restart request does not survive a stop.
  state->session.lock()->restart_requested = true;
  ASSERT_TRUE(session_stop(*app).ok());
  ASSERT_TRUE(reaches(RecPhase::idle));
  // An unwanted restart would follow the idle phase, so the count is read only after a pause.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(starts().size(), 3u);
}

TEST_F(SessionFlow, AQuitAskedWhileStartingStopsTheHelperOnceItsHandleExists) {
  // What the quit logic does while the session starts and no handle exists
  // yet: it leaves the stop to the session. The tray refresh right after the
  // commit is that moment.
  open_probe();
  std::atomic<int> asked{0};
  app->bind_hooks([&](state::AppHooks& hooks) {
    hooks.refresh_tray = [&] {
      auto s = state->session.lock();
      // asked is raised only when the first two conditions hold, and the flag is set only the
      // first time. A second such moment would make it 2 and fail the check below.
      if (s->phase == RecPhase::starting && !s->control && !asked++) s->stop_requested = true;
    };
  });
  ASSERT_TRUE(start_recording(app, request()).ok());
  // Shows that the moment really came. Without it the rest would prove nothing about an early
  // stop.
  EXPECT_EQ(asked.load(), 1);
  // The request was used up by the time start_recording returned, so it cannot stop a later
  // session.
  EXPECT_FALSE(state->session.lock()->stop_requested);
  // The stand-in answers the stop: the session finishes without anyone
  // calling stop.
  ASSERT_TRUE(eventually([&] { return !events("rec://error").empty(); }));
  EXPECT_EQ(json::parse(events("rec://error")[0])["code"], "finalize_failed");  // it was stopped, not cancelled
  EXPECT_EQ(phase(), RecPhase::idle);
  EXPECT_EQ(starts().size(), 1u);
}

TEST_F(SessionFlow, EventsOfAnotherSessionAreIgnored) {
  open_probe();
  ASSERT_TRUE(start_recording(app, request()).ok());
  ASSERT_TRUE(reaches(RecPhase::recording));
  const std::size_t states = events("rec://state").size();
  // Each of these would leave a trace if it got through: a changed phase, a duration of 9, a
  // warning event, or a session that ends.
  for (recorder::CaptureEvent e : std::vector<recorder::CaptureEvent>{
           recorder::CapturePaused{}, recorder::CaptureTick{9, true, 1, 1}, recorder::CaptureWarning{"w", "m"},
           recorder::CaptureStopped{"/x.mov", 1, 2, 3, 4, "h264"}, recorder::CaptureCrashed{}})
    on_capture_event(app, "an-earlier-session", e);
  EXPECT_EQ(phase(), RecPhase::recording);
  EXPECT_TRUE(state->session.lock()->control);
  EXPECT_EQ(state->session.lock()->duration, 0);
  EXPECT_EQ(events("rec://state").size(), states);
  EXPECT_TRUE(events("rec://warning").empty());
}

TEST_F(SessionFlow, TicksWarningsAndErrorsOfTheCurrentSession) {
  open_probe();
  std::vector<std::optional<std::string>> titles;
  std::mutex m;
  app->bind_hooks([&](state::AppHooks& hooks) {
    hooks.set_tray_title = [&](std::optional<std::string> t) {
      std::lock_guard lock(m);
      titles.push_back(std::move(t));
    };
  });
  ASSERT_TRUE(start_recording(app, request()).ok());
  ASSERT_TRUE(reaches(RecPhase::recording));
  const std::string id = current_id();
  state->user_settings.write()->menubar_timer = true;
  // Called directly with the current id, so the effects can be checked at once, without polling.
  on_capture_event(app, id, recorder::CaptureTick{65.4, true, 0.25f, 0.5f});
  EXPECT_EQ(phase(), RecPhase::recording);  // only paused / resumed move it
  EXPECT_EQ(events("rec://state").back(), R"({"phase":"recording","duration":65.4,"paused":true,"micLevel":0.25,)"
                                          R"("systemLevel":0.5,"microphone":true,"systemAudio":false})");
  state->user_settings.write()->menubar_timer = false;
  on_capture_event(app, id, recorder::CaptureTick{66, false, 0, 0});
  {
    std::lock_guard lock(m);
    // One call for each tick: 65.4 seconds while paused gives the pause sign and 01:05, and with
    // the timer setting off the title is cleared with nullopt.
    EXPECT_EQ(titles, (std::vector<std::optional<std::string>>{"⏸ 01:05", std::nullopt}));
  }
  on_capture_event(app, id, recorder::CaptureWarning{"mic_lost", "麦克风已断开"});
  EXPECT_EQ(events("rec://warning"), std::vector<std::string>{R"({"code":"mic_lost","message":"麦克风已断开"})"});
  EXPECT_EQ(phase(), RecPhase::recording);

  // Unlike a warning, an error ends the session inside this call. This code also opens the main
  // window on its permissions tab.
  on_capture_event(app, id, recorder::CaptureError{"permission_denied", "没有权限"});
  EXPECT_EQ(phase(), RecPhase::idle);
  EXPECT_FALSE(state->session.lock()->control);
  desktop.flush();
  ASSERT_TRUE(desktop.window("main"));
  EXPECT_EQ(desktop.window("main")->options.url, "index.html?view=main&tab=permissions");
}

}  // namespace
