// The application's window, link and quit commands as a page calls them:
// through the desktop's IPC entry and the dispatcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "../commands/command_test_support.h"
#include "shell/main_thread.h"

#include "commands/app_window_commands.h"
#include "commands/invoke.h"
#include "ui_test_support.h"

namespace {

class AppWindowCommands : public test_support::WindowTest {
 protected:
  // Routes desktop.call() through the real dispatcher, so these tests also cover argument parsing
  // and the form of the answers.
  AppWindowCommands() { desktop.set_ipc_handler(commands::invoke_handler); }

  // The label names the calling window, which matters for commands that act on their caller, such
  // as close_toast. A missing answer becomes a rejection with a marker text, so the test fails on
  // a comparison and no empty optional is read.
  shell::IpcAnswer call(const std::string& command, const std::string& body = "{}", const std::string& label = "main") {
    shell::IpcCall c;
    c.command = command;
    c.window_label = label;
    c.body = body;
    auto answer = desktop.call(std::move(c));
    return answer ? *answer : shell::IpcAnswer::reject("<no answer>");
  }
};

// Commands without a result report success as the JSON text null.
bool answered_null(const shell::IpcAnswer& a) { return a.kind == shell::IpcAnswer::Kind::json && a.body == "null"; }
std::string rejection(const shell::IpcAnswer& a) {
  // An answer of another kind is returned with its body inside a marker, so a failed comparison
  // shows what came back.
  return a.kind == shell::IpcAnswer::Kind::rejection ? a.body : "<not a rejection: " + a.body + ">";
}

TEST(WebUrl, AcceptsOnlyLowerCaseHttpAndHttpsPrefixes) {
  for (const char* url : {"https://example.com", "http://x", "http://", "https://"}) EXPECT_TRUE(commands::is_web_url(url)) << url;
  for (const char* url : {"HTTP://example.com", "Https://x", "ftp://x", "mailto:a@b", "example.com", "", " https://x",
                          "file:///etc/passwd", "javascript:alert(1)", "https://x y", "https://x\n--new-window",
                          "https://x\t", "http://x\x7f", "https://x\x01"})
    EXPECT_FALSE(commands::is_web_url(url)) << url;
}

TEST_F(AppWindowCommands, OpenUrlRefusesNonWebAddressesAndPassesOnTheOpenersFailure) {
  EXPECT_EQ(rejection(call("open_url", R"({"url":"ftp://host/file"})")), "无效链接");
  // A refused address must be stopped before it reaches the desktop, so the opener's log stays
  // empty.
  EXPECT_TRUE(desktop.opener_calls().empty());

  EXPECT_EQ(rejection(call("open_url", R"({"url":"https://example.com/a b"})")), "无效链接");
  EXPECT_TRUE(answered_null(call("open_url", R"({"url":"https://example.com/a%20b"})")));
  // Stays in force for the following opener calls until it is set back to an empty text below.
  desktop.fail_opener("没有可以打开它的程序");
  EXPECT_EQ(rejection(call("open_path", R"({"path":"/tmp/a.mp4"})")), "没有可以打开它的程序");
  EXPECT_EQ(rejection(call("reveal_path", R"({"path":"/tmp/b.mp4"})")), "没有可以打开它的程序");
  desktop.fail_opener("");
  EXPECT_TRUE(answered_null(call("reveal_path", R"({"path":"/tmp/c.mp4"})")));

  const auto calls = desktop.opener_calls();
  // Failed calls are logged too: one link, two failed calls and one successful reveal make four.
  // The two refused links are absent.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].action, "open_url");
  EXPECT_EQ(calls[0].target, "https://example.com/a%20b");
  EXPECT_EQ(calls[1].action, "open_path");
  EXPECT_EQ(calls[2].action, "reveal_path");
  EXPECT_EQ(calls[3].target, "/tmp/c.mp4");
}

TEST_F(AppWindowCommands, OpenPathRefusesProgramsScriptsAndLaunchersByContent) {
  TempFolder dir;
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(dir / name, std::ios::binary) << content;
    return (dir / name).string();
  };
  // A real executable. The scripts below are written without the executable bit, and "noext" has
  // no telling suffix, so refusal has to come from the content.
  std::filesystem::copy_file("/bin/true", dir / "tool");
  const std::vector<std::string> refused{
      (dir / "tool").string(),
      write("run.sh", "#!/bin/sh\necho hi\n"),
      write("noext", "#!/bin/sh\necho hi\n"),
      write("app.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n"),
      write("tool.py", "#!/usr/bin/env python3\nprint(1)\n"),
  };
  for (const std::string& path : refused) {
    // The path is pasted into the JSON unescaped, which works as long as it contains no quote or
    // backslash.
    EXPECT_EQ(rejection(call("open_path", "{\"path\":\"" + path + "\"}")), "不能打开程序、脚本或启动器文件") << path;
  }
  EXPECT_TRUE(desktop.opener_calls().empty());

  // Documents and folders open as before, executable bit or not.
  const std::string notes = write("notes.txt", "plain words\n");
  // The executable bit on a plain document must not be enough to refuse it.
  std::filesystem::permissions(notes, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  // The content begins with zero bytes, so its length is given: 4 bytes and the 8 letters of
  // "ftypmp42" make 12. The literal is split because the f after \x18 would otherwise be read as
  // another hex digit.
  for (const std::string& path : {notes, write("clip.mp4", std::string("\0\0\0\x18" "ftypmp42", 12)), dir.path().string()}) {
    EXPECT_TRUE(answered_null(call("open_path", "{\"path\":\"" + path + "\"}"))) << path;
  }
  EXPECT_EQ(desktop.opener_calls().size(), 3u);
}

TEST_F(AppWindowCommands, ShowMainOpenEditorAndCloseToast) {
  EXPECT_TRUE(answered_null(call("show_main", R"({"tab":"settings"})")));
  EXPECT_EQ(window("main")->options.url, "index.html?view=main&tab=settings");
  // With the window already open, a null tab means no navigation, so no "nav" event may follow.
  EXPECT_TRUE(answered_null(call("show_main", R"({"tab":null})")));
  EXPECT_TRUE(events_named("nav").empty());

  shell::WindowOptions card;
  card.label = "toast";
  card.url = "index.html?view=toast&id=r1";
  ASSERT_TRUE(desktop.windows().create(card));
  // Called from the toast, which must be gone once the editor opens.
  EXPECT_TRUE(answered_null(call("open_editor", R"({"id":"r1"})", "toast")));
  EXPECT_FALSE(desktop.windows().exists("toast"));
  EXPECT_EQ(window("editor")->options.url, "index.html?view=editor&id=r1");

  // Made again because open_editor closed the first one.
  ASSERT_TRUE(desktop.windows().create(card));
  EXPECT_TRUE(answered_null(call("close_toast", "{}", "toast")));
  EXPECT_FALSE(desktop.windows().exists("toast"));
}

TEST_F(AppWindowCommands, WindowHiddenReappliesTheTaskBarPolicy) {
  EXPECT_TRUE(answered_null(call("show_main")));
  ASSERT_TRUE(ui::dock_visible());
  // Hides the window directly on the desktop; the command that follows is what has to bring the
  // policy up to date.
  ASSERT_TRUE(desktop.windows().hide("main"));
  EXPECT_TRUE(answered_null(call("window_hidden")));
  EXPECT_FALSE(ui::dock_visible());
}

TEST_F(AppWindowCommands, OverlayFocusGoesToEveryWindow) {
  for (const char* label : {"overlay-0", "overlay-1"}) {
    shell::WindowOptions o;
    o.label = label;
    o.url = "index.html?view=overlay";
    ASSERT_TRUE(desktop.windows().create(o));
  }
  EXPECT_TRUE(answered_null(call("overlay_focus", R"({"monitorId":"DUMMY1@1920,0"})", "overlay-1")));
  const auto sent = events_named("overlay://focus");
  // One event for each overlay, the calling window included.
  ASSERT_EQ(sent.size(), 2u);
  // The payload is JSON text, so the quotes are part of it.
  for (const auto& e : sent) EXPECT_EQ(e.payload, "\"DUMMY1@1920,0\"");
}

TEST_F(AppWindowCommands, QuitAppAsksForTheExitWithCodeZeroThroughTheHandle) {
  EXPECT_TRUE(answered_null(call("quit_app")));  // unbound: nothing happens
  std::vector<int> asked;
  // The request is recorded instead of ending the process. Both lambdas refer to the same vector
  // in this test.
  app->bind_hooks([&asked](state::AppHooks& hooks) { hooks.request_exit = [&asked](int code) { asked.push_back(code); }; });
  EXPECT_TRUE(answered_null(call("quit_app")));
  EXPECT_EQ(asked, std::vector<int>{0});
}

// A desktop whose file manager never answers must not hold a thread per
// call: while five reveals wait, commands on both pools still answer, and
// the reveals answer once the desktop does.
TEST_F(AppWindowCommands, OpenerCallsThatNeverAnswerHoldNoThread) {
  desktop.hold_opener(true);
  // Sized once and not resized, because the pending calls answer through resolvers taken from
  // these elements.
  std::vector<test_support::AnswerLog> reveals(5);
  for (std::size_t i = 0; i < reveals.size(); ++i) {
    // Calls the dispatcher on the main thread and gives it five seconds to return, which fails if
    // the handler waits for the opener.
    ASSERT_TRUE(shell::run_on_main_wait(
        [&, i] {
          shell::IpcCall c;
          c.command = "reveal_path";
          c.window_label = "main";
          // Raw string pieces are joined around the index: i = 2 gives {"path":"/tmp/r2.mp4"}.
          c.body = R"({"path":"/tmp/r)" + std::to_string(i) + R"(.mp4"})";
          EXPECT_TRUE(commands::invoke_handler(std::move(c), reveals[i].resolver()));
        },
        std::chrono::seconds(5)));
  }
  // The five calls are pending at the same time, which is the load the commands below have to get
  // past.
  EXPECT_EQ(desktop.held_opener_calls(), 5u);
  // check_update runs on the task pool, list_windows on the blocking pool.
  for (const char* command : {"check_update", "list_windows", "check_update", "list_windows"}) {
    shell::IpcCall c;
    c.command = command;
    c.window_label = "main";
    c.body = "{}";
    EXPECT_TRUE(desktop.call(std::move(c), std::chrono::seconds(10))) << command << " got no answer";
  }
  // Checked before the release, so an early answer to a reveal cannot pass for the one given by
  // the desktop.
  for (auto& log : reveals) EXPECT_EQ(log.count(), 0u);

  desktop.hold_opener(false);
  for (auto& log : reveals) {
    const auto answer = log.wait();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answered_null(*answer));
  }
}

// The page learns the opener's failure, even when the desktop answers only
// after the dispatcher has returned.
TEST_F(AppWindowCommands, AnOpenerThatAnswersLateStillReachesThePage) {
  desktop.hold_opener(true);
  desktop.fail_opener("没有可以打开它的程序");
  // call() blocks until the answer is there, so it runs on another thread while this one controls
  // the opener.
  auto answer = std::async(std::launch::async, [this] { return call("open_path", R"({"path":"/tmp/late.mp4"})"); });
  // Waits up to 500 * 10 ms = 5 s for the request to reach the opener. Releasing the hold sooner
  // would test an immediate answer, not a late one.
  for (int i = 0; i < 500 && desktop.held_opener_calls() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(desktop.held_opener_calls(), 1u);
  desktop.hold_opener(false);
  EXPECT_EQ(rejection(answer.get()), "没有可以打开它的程序");
}

}  // namespace
