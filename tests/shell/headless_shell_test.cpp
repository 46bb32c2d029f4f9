// The stand-in shell the core's tests run against: it must behave like the
// real one where the core can tell (threads, close requests, permissions,
// answers).
#include <gtest/gtest.h>

#include "shell/headless_shell.h"
#include "shell/main_thread.h"

using namespace std::chrono_literals;

namespace shell {
namespace {

// Builds options that create accepts: a non-empty label and a relative url, so window("main")
// opens "index.html?view=main". Tests that expect a refusal break one of these two.
WindowOptions window(const std::string& label) {
  WindowOptions o;
  o.label = label;
  o.url = "index.html?view=" + label;
  return o;
}

TEST(HeadlessShell, WindowsAndTheirEvents) {
  HeadlessShell shell;
  EXPECT_EQ(current_shell(), &shell);
  std::vector<std::string> heard;
  bool handler_on_main = true;
  shell.windows().set_event_handler([&](WindowEvent& e) {
    handler_on_main = handler_on_main && is_main_thread();
    heard.push_back(e.label + (e.kind == WindowEventKind::close_requested ? " close?" : " gone"));
    // Only main vetoes its close, so it reports "main close?" and nothing more, while editor goes
    // on to "editor gone".
    if (e.kind == WindowEventKind::close_requested && e.label == "main") e.prevent_close = true;
  });
  ASSERT_TRUE(shell.windows().create(window("main")).ok());
  ASSERT_TRUE(shell.windows().create(window("editor")).ok());
  // Refused because the label main is already taken; the next line is refused for options left at
  // their defaults.
  EXPECT_FALSE(shell.windows().create(window("main")).ok());
  EXPECT_FALSE(shell.windows().create({}).ok());
  // The label here is new and valid, which leaves the foreign url as the only reason to refuse.
  WindowOptions foreign = window("web");
  foreign.url = "https://example.com/";
  EXPECT_FALSE(shell.windows().create(foreign).ok());

  shell.user_closes("main");
  shell.user_closes("editor");
  // The checks wait for flush, so the closes need not be finished when user_closes returns.
  shell.flush();
  EXPECT_TRUE(shell.windows().exists("main"));
  EXPECT_FALSE(shell.windows().exists("editor"));
  EXPECT_EQ(heard, (std::vector<std::string>{"main close?", "editor close?", "editor gone"}));
  EXPECT_TRUE(handler_on_main);

  ASSERT_TRUE(shell.windows().hide("main").ok());
  // is_visible has three outcomes: true, false for a hidden window, and empty for one that does
  // not exist. Comparing with false fails on empty, so it keeps the last two apart.
  EXPECT_EQ(shell.windows().is_visible("main"), false);
  EXPECT_FALSE(shell.windows().is_visible("editor").has_value());
  EXPECT_FALSE(shell.windows().show("editor").ok());
}

TEST(HeadlessShell, EventsAreRecordedPerWindow) {
  HeadlessShell shell;
  ASSERT_TRUE(shell.windows().create(window("main")).ok());
  ASSERT_TRUE(shell.windows().create(window("overlay-0")).ok());
  ASSERT_TRUE(shell.windows().emit("overlay://focus", "\"a@0,0\"").ok());
  ASSERT_TRUE(shell.windows().emit_to("main", "nav", "\"library\"").ok());
  EXPECT_FALSE(shell.windows().emit_to("nobody", "nav", "1").ok());
  EXPECT_FALSE(shell.windows().emit("nav", "{not json").ok());
  auto sent = shell.sent_events();
  // The emit reaches both windows and counts twice, emit_to adds one, and the two refused sends
  // leave no record: 2 + 1 = 3, with the emit_to last at index 2.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].label, "main");
  EXPECT_EQ(sent[2].name, "nav");
  EXPECT_EQ(sent[2].payload, "\"library\"");
}

TEST(HeadlessShell, CallsGoThroughThePermissionTableToTheHandler) {
  HeadlessShell shell;
  std::string seen_label;
  shell.set_ipc_handler([&](IpcCall&& call, IpcResolver resolver) {
    // Returning false declines the call, and the shell then answers "not found" itself.
    if (call.command != "app_info") return false;
    seen_label = call.window_label;
    resolver.resolve_json(R"({"version":"0.1.0"})");
    return true;
  });
  auto answer = shell.call({"app_info", "pin-1", false, "{}", {}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, IpcAnswer::Kind::json);
  EXPECT_EQ(seen_label, "pin-1");

  auto missing = shell.call({"get_settings", "main", false, "{}", {}});  // known, but the handler declines
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->body, "Command get_settings not found");
  EXPECT_EQ(shell.call({"x", "main", false, "{}", {}})->body, "Command x not found");
  // The handler would decline this command too, giving "not found"; the different text shows that
  // the permission check answers first.
  EXPECT_EQ(shell.call({"updater.check", "main", false, "{}", {}})->body,
            "Command updater.check not allowed in window main");
}

TEST(HeadlessShell, ADroppedCallIsRejectedRatherThanLeftHanging) {
  HeadlessShell shell;
  shell.set_ipc_handler([](IpcCall&&, IpcResolver) { return true; });  // claims it, never answers
  // The handler's resolver is destroyed unanswered when the lambda returns, and that alone must
  // produce the rejection within the two seconds.
  auto answer = shell.call({"app_info", "main", false, "{}", {}}, 2s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, IpcAnswer::Kind::rejection);
}

TEST(HeadlessShell, ClipboardWritesWaitForTheMainThread) {
  HeadlessShell shell;
  EXPECT_TRUE(shell.clipboard().write_file_reference("/tmp/a.mp4"));
  // The byte \xff is never valid in UTF-8, so the path is refused and leaves no record; the text
  // therefore sits at index 1 below.
  EXPECT_FALSE(shell.clipboard().write_file_reference("/tmp/\xff.mp4"));
  EXPECT_TRUE(shell.clipboard().write_text("hi"));
  auto writes = shell.clipboard_writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].kind, "file");
  EXPECT_EQ(writes[1].data, "hi");
}

}  // namespace
}  // namespace shell
