// The dispatcher: exact name matching, the argument kinds and their
// rejection texts, where commands run, and one answer per call.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "command_test_support.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"

namespace {

using commands::RunMode;
using shell::IpcAnswer;
using test_support::CommandTest;
using test_support::rejection_of;

// Counts the rows and checks for each one that the name is new, that its length fits and that
// lookup finds it, then compares the pool commands with a written-out list. Adding, renaming or
// moving a command to another run mode means changing the numbers or the list here.
TEST(CommandTable, HoldsEveryCommandWithItsRunMode) {
  const auto table = commands::command_table();
  ASSERT_EQ(table.size(), 64u);

  // The set called task collects the rows marked task_pool, and the set called task_pool collects
  // those marked blocking_pool. The long list below therefore names the blocking pool's commands.
  std::set<std::string_view> names, task, task_pool;
  for (const auto& c : table) {
    EXPECT_TRUE(names.insert(c.name).second) << "duplicate " << c.name;
    // Names run from 8 bytes (app_info) to 22 (open_keyboard_settings), with no name of 20. A
    // command whose name falls outside these lengths fails here before its behaviour is tested at
    // all.
    EXPECT_GE(c.name.size(), 8u) << c.name;
    EXPECT_LE(c.name.size(), 22u) << c.name;
    EXPECT_NE(c.name.size(), 20u) << c.name;
    if (c.runs == RunMode::task_pool) task.insert(c.name);
    if (c.runs == RunMode::blocking_pool) task_pool.insert(c.name);
    // Compares addresses, not names: command_table has to hand out a view of the same rows that
    // find_command searches. A table returned as a copy would hold equal names at other addresses
    // and fail.
    EXPECT_EQ(commands::find_command(c.name), &c);
  }
  // The opener commands start on the main thread and answer when the
  // desktop has, holding no thread meanwhile; the update check and download
  // wait on the network: the blocking pool takes them.
  EXPECT_EQ(task, (std::set<std::string_view>{}));
  // These are 17 of the 64 rows; the other 47 carry neither pool mode. The sets are sorted, so the
  // order in which the names are written does not matter.
  EXPECT_EQ(task_pool, (std::set<std::string_view>{
                           "check_update", "download_update", "begin_recording", "list_windows", "list_mics", "get_permissions", "request_permission",
                           "probe_media", "recover_recordings", "overlay_backdrop", "shot_image", "shot_finish", "shot_ocr", "copy_image",
                           "copy_text", "save_image_copy", "ocr_image"}));
}

TEST_F(CommandTest, NamesMatchOnlyAsAWholeExactByteString) {
  // Each string is a near miss: other case, an added space, newline or NUL, a cut-off or extended
  // name, a bare prefix, or nothing. The NUL case passes its length, 9, because a plain literal
  // would end at the NUL and turn into the valid name app_info. The cut-off open_keyboard_settin
  // has 20 bytes, a length no row has.
  for (const std::string& name : std::vector<std::string>{"App_info", "APP_INFO", "app_info ", " app_info", "app_inf", "app_info\n",
                                 std::string("app_info\0", 9), "get_setting", "open_keyboard_settin",
                                 "aaaaaaaaaaaaaaaaaaaa", "", "log", "log_message_"}) {
    // An unknown name comes back as not handled and is also left unanswered, so the dispatcher
    // must not reject it on its own account.
    const Outcome out = call(name);
    EXPECT_FALSE(out.handled) << '"' << name << '"';
    EXPECT_FALSE(out.answered_on_return) << '"' << name << '"';
  }
}

// Takes a real row's arguments from a payload without running its body:
// empty when they are accepted, else the rejection text.
std::string take_args(const std::shared_ptr<state::App>& app, std::string_view name, std::string body,
                      bool bytes = false) {
  // A misspelt command in a test table gives this marker text, which equals none of the expected
  // rejections, so the case fails with a readable reason instead of a null dereference.
  const commands::Command* command = commands::find_command(name);
  if (!command) return "<no such command>";
  shell::IpcCall call;
  call.command = std::string(name);
  // With this flag set the body counts as raw bytes, not as JSON text, and keyed parameters refuse
  // it.
  call.raw_body = bytes;
  call.body = std::move(body);
  commands::Payload payload(std::move(call));
  try {
    // bind takes the arguments out of the payload and throws ArgumentError at the first one that
    // does not fit. What it returns is dropped here, so real rows can be tried without their
    // effects.
    command->bind(commands::CommandContext{app, std::string(name), "main"}, payload);
    return "";
  } catch (const commands::ArgumentError& e) {
    return e.what();
  }
}

struct ArgCase {
  std::string command;
  std::string body;
  std::string expected;  // the rejection text; empty when the arguments are accepted
};

// The fields come without their outer braces so that a case can put more fields before or after
// them. Every field BeginRequest insists on is present; rect is there as null and windowId is
// absent, so a case can add windowId without causing a repeat.
const std::string valid_begin =
    R"("monitorId":"DP-1@0,0","rect":null,"fps":60,"quality":"high","format":"mp4","systemAudio":true,"microphone":false,"showCursor":true)";
// Leaves out fps and duration, which are optional, so a case can add them; adding source again
// makes a duplicate.
const std::string valid_export =
    R"("source":"/a.mp4","output":"/b.gif","format":"gif","start":0,"end":2.5,"width":null,"quality":"high","mute":false)";

std::string req_with(const std::string& fields) { return "{\"req\":{" + fields + "}}"; }

TEST_F(CommandTest, ArgumentsAreTakenByKindWithTheirRejectionTexts) {
  const std::string invalid_begin = "invalid args `req` for command `begin_recording`: ";
  const std::string invalid_export = "invalid args `req` for command `start_export`: ";
  // Lacks both fps and rect, so a case can supply its own value for either one. Built on
  // valid_begin, the same case would stop at the duplicate field and not reach the type check.
  const std::string begin_no_fps =
      R"("monitorId":"m","quality":"high","format":"mp4","systemAudio":true,"microphone":false,"showCursor":true)";
  // Parameters are taken in declared order and the first failure decides: {"deleteFile":"yes"}
  // reports the missing id, not the bad boolean. Null satisfies optional parameters and the
  // any-value patch, but not a required text or boolean. An empty body or a JSON array counts as
  // having no keys. Numbers keep their written kind: 1e0 is the floating point 1.0 and is refused
  // as u64, while -0 passes. For u32, 4294967295 passes and 4294967296 does not. Inside a record a
  // repeated known field is reported before a wrong type, while a repeated unknown field such as
  // note is ignored.
  const std::vector<ArgCase> cases = {
      // any JSON value
      {"update_settings", "{}", "command update_settings missing required key patch"},
      {"update_settings", R"({"patch":null})", ""},
      // text and boolean, taken in their declared order
      {"delete_recording", R"({"id":"a","deleteFile":true})", ""},
      {"delete_recording", R"({"id":"a","deleteFile":"yes"})",
       "invalid args `deleteFile` for command `delete_recording`: invalid type: string \"yes\", expected a boolean"},
      {"delete_recording", R"({"id":"a","deleteFile":null})",
       "invalid args `deleteFile` for command `delete_recording`: invalid type: null, expected a boolean"},
      {"delete_recording", R"({"deleteFile":"yes"})", "command delete_recording missing required key id"},
      {"delete_recording", R"({"id":5,"deleteFile":"yes"})",
       "invalid args `id` for command `delete_recording`: invalid type: integer `5`, expected a string"},
      {"get_recording", R"({"id":"x","extra":[1,{"a":2}]})", ""},
      {"get_recording", R"({"id":null})",
       "invalid args `id` for command `get_recording`: invalid type: null, expected a string"},
      {"get_recording", "", "command get_recording missing required key id"},
      {"get_recording", "[\"x\"]", "command get_recording missing required key id"},
      // optional unsigned integer and optional text
      {"start_screenshot", "{}", ""},
      {"start_screenshot", R"({"delay":3,"mode":"ocr"})", ""},
      {"start_screenshot", R"({"delay":null,"mode":null})", ""},
      {"start_screenshot", R"({"delay":-0})", ""},
      {"start_screenshot", R"({"delay":1.5})",
       "invalid args `delay` for command `start_screenshot`: invalid type: floating point `1.5`, expected u64"},
      {"start_screenshot", R"({"delay":-1})",
       "invalid args `delay` for command `start_screenshot`: invalid value: integer `-1`, expected u64"},
      {"start_screenshot", R"({"delay":1e0})",
       "invalid args `delay` for command `start_screenshot`: invalid type: floating point `1.0`, expected u64"},
      {"start_screenshot", R"({"delay":"3"})",
       "invalid args `delay` for command `start_screenshot`: invalid type: string \"3\", expected u64"},
      {"start_screenshot", R"({"mode":5})",
       "invalid args `mode` for command `start_screenshot`: invalid type: integer `5`, expected a string"},
      {"show_main", R"({"tab":null})", ""},
      {"show_main", R"({"tab":true})",
       "invalid args `tab` for command `show_main`: invalid type: boolean `true`, expected a string"},
      // BeginRequest
      {"begin_recording", req_with(valid_begin), ""},
      {"begin_recording", "{}", "command begin_recording missing required key req"},
      {"begin_recording", R"({"req":null})", invalid_begin + "invalid type: null, expected struct BeginRequest"},
      {"begin_recording", R"({"req":[]})", invalid_begin + "invalid type: sequence, expected struct BeginRequest"},
      {"begin_recording", req_with(begin_no_fps), invalid_begin + "missing field `fps`"},
      {"begin_recording", req_with(valid_begin + R"(,"fps":30)"), invalid_begin + "duplicate field `fps`"},
      {"begin_recording", req_with(R"("fps":"60",)" + valid_begin), invalid_begin + "duplicate field `fps`"},
      {"begin_recording", req_with(valid_begin + R"(,"note":1,"note":2)"), ""},
      {"begin_recording", req_with(begin_no_fps + R"(,"fps":"60")"),
       invalid_begin + "invalid type: string \"60\", expected u32"},
      {"begin_recording", req_with(begin_no_fps + R"(,"fps":60.0)"),
       invalid_begin + "invalid type: floating point `60.0`, expected u32"},
      {"begin_recording", req_with(begin_no_fps + R"(,"fps":4294967296)"),
       invalid_begin + "invalid value: integer `4294967296`, expected u32"},
      {"begin_recording", req_with(R"("windowId":-1,)" + valid_begin), invalid_begin + "invalid value: integer `-1`, expected u32"},
      {"begin_recording", req_with(R"("windowId":4294967295,)" + valid_begin), ""},
      {"begin_recording", req_with(begin_no_fps + R"(,"fps":60,"rect":{"x":1,"y":2,"width":3})"),
       invalid_begin + "missing field `height`"},
      {"begin_recording", req_with(begin_no_fps + R"(,"fps":60,"rect":{"x":1,"x":1,"y":2,"width":3,"height":4})"),
       invalid_begin + "duplicate field `x`"},
      {"begin_recording", req_with(begin_no_fps + R"(,"fps":60,"rect":{"x":"1","y":2,"width":3,"height":4})"),
       invalid_begin + "invalid type: string \"1\", expected f64"},
      // a repeated payload key keeps its last value, and only that one is read
      {"begin_recording", "{\"req\":{" + valid_begin + ",\"fps\":1},\"req\":{" + valid_begin + "}}", ""},
      {"begin_recording", "{\"req\":{" + valid_begin + "},\"req\":{" + valid_begin + ",\"fps\":1}}",
       invalid_begin + "duplicate field `fps`"},
      // ExportRequest
      {"start_export", req_with(valid_export), ""},
      {"start_export", "{\"recordingId\":null,\"req\":{" + valid_export + R"(,"fps":30,"duration":12}})", ""},
      {"start_export", R"({"recordingId":"r"})", "command start_export missing required key req"},
      {"start_export", R"({"req":{"source":"/a","output":"/b","format":"mp4","start":0,"end":1,"quality":"high"}})",
       invalid_export + "missing field `mute`"},
      {"start_export", req_with(valid_export + R"(,"source":"/c.mp4")"), invalid_export + "duplicate field `source`"},
      {"start_export", req_with(R"("source":"/a","output":"/b","format":"mp4","start":0,"end":1,"width":1.5,"quality":"high","mute":false)"),
       invalid_export + "invalid type: floating point `1.5`, expected u32"},
      {"start_export", "{\"recordingId\":5,\"req\":{" + valid_export + "}}",
       "invalid args `recordingId` for command `start_export`: invalid type: integer `5`, expected a string"},
      // optional record
      {"shot_to_record", R"({"monitorId":"m"})", ""},
      {"shot_to_record", R"({"monitorId":"m","rect":null})", ""},
      {"shot_to_record", R"({"monitorId":"m","rect":{"x":0,"y":0,"width":10,"height":10}})", ""},
      {"shot_to_record", R"({"monitorId":"m","rect":{"x":1}})",
       "invalid args `rect` for command `shot_to_record`: missing field `y`"},
  };
  // Many cases share a command, so the failure message prints the body as well to tell them apart.
  for (const ArgCase& c : cases) EXPECT_EQ(take_args(app_, c.command, c.body), c.expected) << c.command << " " << c.body;
}

TEST_F(CommandTest, ARejectedArgumentIsTheCallsAnswer) {
  // The key is patchx, not patch: an unknown key is not reported, but the required one is still
  // missing.
  const Outcome out = call("update_settings", R"({"patchx":{}})");
  // A known command with bad arguments still counts as handled. The rejection is its answer,
  // already there when the call returns.
  ASSERT_TRUE(out.handled);
  EXPECT_TRUE(out.answered_on_return);
  EXPECT_EQ(rejection_of(out.answer), "command update_settings missing required key patch");
  EXPECT_EQ(out.answers, 1u);
  // The settings still hold the default fps, so the rejected call changed nothing there.
  EXPECT_EQ(state_->user_settings.read()->fps, state::default_settings().fps);
}

TEST_F(CommandTest, TextThatIsNotJsonIsRefusedByTheFirstKeyedParameter) {
  // Four ways to break the text: an object cut short, a trailing comma, a byte that is not valid
  // UTF-8, and a second value after a complete one. The last two show that the bytes inside
  // strings are checked and that the parser insists on reaching the end.
  for (const char* body : {"{", "{\"id\":\"x\",}", "{\"id\":\"\xff\"}", "{\"id\":\"x\"} {}"}) {
    // rfind with position 0 can match only at the start, so this is a prefix test. The parser's
    // own message after the prefix is left open.
    EXPECT_EQ(take_args(app_, "get_recording", body).rfind("invalid args `id` for command `get_recording`: ", 0), 0u)
        << body;
  }
  // A command without keyed parameters does not read the payload.
  const Outcome out = call("app_info", "{");
  ASSERT_TRUE(out.answer);
  EXPECT_EQ(out.answer->kind, IpcAnswer::Kind::json);
}

// Every row's parameters, in order: key and whether it must be present.
struct Param {
  const char* key;
  bool required;
};
// The order within a row matters, since the first key is the one named when a bytes payload is
// refused. Commands without an entry are expected to take no keyed parameter. Leaving one out by
// mistake shows even if its parameters are all optional, because the bytes payload is then refused
// where acceptance was expected.
const std::map<std::string_view, std::vector<Param>> keyed_rows = {
    {"update_settings", {{"patch", true}}},
    {"get_monitor", {{"id", true}}},
    {"start_selection", {{"mode", false}}},
    {"overlay_focus", {{"monitorId", true}}},
    {"begin_recording", {{"req", true}}},
    {"request_permission", {{"kind", true}}},
    {"open_privacy_settings", {{"kind", true}}},
    {"get_recording", {{"id", true}}},
    {"delete_recording", {{"id", true}, {"deleteFile", true}}},
    {"rename_recording", {{"id", true}, {"name", true}}},
    {"reveal_path", {{"path", true}}},
    {"open_path", {{"path", true}}},
    {"open_url", {{"url", true}}},
    {"copy_file", {{"path", true}}},
    {"open_editor", {{"id", true}}},
    {"show_main", {{"tab", false}}},
    {"probe_media", {{"path", true}}},
    {"suggest_export_path", {{"id", true}, {"format", true}, {"suffix", false}}},
    {"start_export", {{"req", true}, {"recordingId", false}}},
    {"cancel_export", {{"jobId", true}}},
    {"start_screenshot", {{"delay", false}, {"mode", false}}},
    {"suspend_shortcuts", {{"on", true}}},
    {"shot_context", {{"monitorId", true}}},
    {"shot_image", {{"monitorId", true}}},
    {"overlay_backdrop", {{"monitorId", true}}},
    {"shot_focus", {{"monitorId", true}}},
    {"shot_to_record", {{"monitorId", true}, {"rect", false}}},
    {"copy_image", {{"path", true}}},
    {"copy_text", {{"text", true}}},
    {"save_image_copy", {{"path", true}}},
    {"ocr_image", {{"path", true}}},
    {"log_message", {{"level", true}, {"message", true}}},
};

// A valid value for every key the rows use.
nlohmann::json valid_value(std::string_view command, std::string_view key) {
  // Only the type counts while arguments are taken, so an empty patch is good enough.
  if (key == "patch") return nlohmann::json::object();
  if (key == "deleteFile" || key == "on") return false;
  if (key == "delay") return 2;
  // Stands for a rect that is present but null, which is accepted just like an absent one.
  if (key == "rect") return nullptr;
  if (key == "req") {
    // Two commands take a req, each with its own record, so the key alone cannot pick the value.
    const std::string& fields = command == "begin_recording" ? valid_begin : valid_export;
    return nlohmann::json::parse("{" + fields + "}");
  }
  // The remaining keys are all texts. Their meaning is not checked when arguments are taken, so
  // the same word serves as id, path, url or level.
  return "text";
}

TEST_F(CommandTest, EveryRowTakesTheKeysOfItsCommand) {
  // Walks the real table, not the map, so a newly added command is tested without being listed.
  // Each row is tried with all its keys, then with one key missing at a time, then with a bytes
  // payload.
  for (const auto& c : commands::command_table()) {
    const auto row = keyed_rows.find(c.name);
    const std::vector<Param> params = row == keyed_rows.end() ? std::vector<Param>{} : row->second;
    nlohmann::json all = nlohmann::json::object();
    for (const Param& p : params) all[p.key] = valid_value(c.name, p.key);
    // Accepting the full set shows that every value has the right type; without this, a wrong type
    // could hide behind the missing-key checks below.
    EXPECT_EQ(take_args(app_, c.name, all.dump()), "") << c.name;

    for (const Param& p : params) {
      // Starts again from the full object for each key, so exactly one is missing and the text
      // must name that one. For delete_recording without deleteFile the id is taken first and the
      // complaint is about deleteFile.
      nlohmann::json without = all;
      without.erase(p.key);
      const std::string expected =
          p.required ? "command " + std::string(c.name) + " missing required key " + p.key : "";
      EXPECT_EQ(take_args(app_, c.name, without.dump()), expected) << c.name << " without " << p.key;
    }

    // A bytes payload is refused by the first keyed parameter; the raw-body
    // commands and those without keyed parameters take it.
    const std::string expected_for_bytes =
        params.empty() ? ""
                       : "command " + std::string(c.name) + " expected a value for key " + params.front().key +
                             " but the IPC call used a bytes payload";
    // These bytes are not JSON either, yet the expected text speaks of the bytes payload: the kind
    // of payload is looked at before any parsing.
    EXPECT_EQ(take_args(app_, c.name, "\x89PNG\r\n", true), expected_for_bytes) << c.name;
  }
}

TEST_F(CommandTest, ABytesPayloadReachesTheRawBodyWithItsHeaders) {
  // The body echoes what it was given, so the reply shows the bytes flag, the size and the header
  // as they arrived.
  const auto cmd = commands::command("test_raw", commands::args(commands::arg::raw_body()), RunMode::main,
                                     [](const commands::CommandContext&, commands::RawBody body) {
                                       return commands::reply_value(nlohmann::json{
                                           {"bytes", body.is_bytes}, {"size", body.bytes.size()},
                                           {"action", body.headers["x-action"]}});
                                     });
  test_support::AnswerLog log;
  shell::IpcCall c;
  c.command = "test_raw";
  c.raw_body = true;
  // The length is passed because the data holds a zero byte: 0x89, P, N, G, 0 and 1 make 6. A size
  // of 4 in the reply would mean the body was cut at the zero.
  c.body = std::string("\x89PNG\0\x01", 6);
  c.headers = {{"x-action", "pin"}};
  commands::run_command(cmd, app_, std::move(c), log.resolver());
  ASSERT_TRUE(log.wait());
  // nlohmann::json keeps object keys sorted, so action comes first although the body wrote bytes
  // first.
  EXPECT_EQ(log.wait()->body, R"({"action":"pin","bytes":true,"size":6})");
}

// A command made for the test, run through the dispatcher's own path. The
// run keeps a copy of the resolver, so only the dispatcher can answer.
struct TestRun {
  // Must stay ahead of resolver, whose initializer calls into it: members are initialized in the
  // order they are declared.
  test_support::AnswerLog log;
  shell::IpcResolver resolver = log.resolver();
  bool answered_on_return = false;
};

std::unique_ptr<TestRun> run(const commands::Command& command, const std::shared_ptr<state::App>& app,
                             const std::string& body = "{}") {
  auto r = std::make_unique<TestRun>();
  shell::IpcCall c;
  c.command = std::string(command.name);
  c.window_label = "main";
  c.body = body;
  // Passes a copy of the resolver, not a moved one, because the next line still asks it whether an
  // answer has come.
  commands::run_command(command, app, std::move(c), r->resolver);
  // Read straight after the call returns, before any waiting. For a pool command the result is
  // certain only if the body is held back, as the next test does.
  r->answered_on_return = r->resolver.answered();
  return r;
}

TEST_F(CommandTest, SynchronousBodiesRunInsideTheCallAndAsynchronousOnesElsewhere) {
  for (const RunMode mode : {RunMode::main, RunMode::task_pool, RunMode::blocking_pool}) {
    // Written on a pool thread and read on the test's thread, hence atomic. It starts as the id of
    // no thread.
    std::atomic<std::thread::id> ran_on{};
    // A pool body waits until the call has returned, so that it cannot
    // answer before the test looks.
    std::promise<void> returned;
    // Shared, because the body's lambda captures it by value and a plain future cannot be copied.
    std::shared_future<void> go = returned.get_future().share();
    const auto cmd = commands::command("test_thread", commands::args(commands::arg::text("id")), mode,
                                       [&ran_on, go, mode](const commands::CommandContext& ctx, std::string id) {
                                         ran_on = std::this_thread::get_id();
                                         // A main body must not wait: it runs on the very thread
                                         // that sets the promise after the call, so waiting here
                                         // would block forever.
                                         if (mode != RunMode::main) go.wait();
                                         return commands::reply_value(nlohmann::json{{"id", id}, {"cmd", ctx.command}});
                                       });
    const auto r = run(cmd, app_, R"({"id":"7"})");
    // Comes after run has recorded answered_on_return. Set any earlier, a fast pool body could
    // answer first and make the check below fail at random.
    returned.set_value();
    EXPECT_EQ(r->answered_on_return, mode == RunMode::main);
    const auto answer = r->log.wait();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, R"({"cmd":"test_thread","id":"7"})");
    // For main the body ran on this thread; for both pools it ran on some other one. The answer
    // has been waited for, so the id has been written by now.
    EXPECT_EQ(ran_on.load() == std::this_thread::get_id(), mode == RunMode::main);
  }
}

TEST_F(CommandTest, AsynchronousCallsInFlightTogetherAreEachAnsweredOnce) {
  for (const RunMode mode : {RunMode::task_pool, RunMode::blocking_pool}) {
    const auto cmd = commands::command("test_slow", commands::args(commands::arg::text("id")), mode,
                                       [](const commands::CommandContext&, std::string id) {
                                         // Long enough for later calls to start while earlier ones
                                         // are still running, so that they overlap.
                                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                         return commands::reply_value(nlohmann::json(id));
                                       });
    std::vector<std::unique_ptr<TestRun>> runs;
    // Each call has its own log and its own id from 0 to 11. An answer delivered to the wrong call
    // would therefore show up as the wrong number.
    for (int i = 0; i < 12; ++i) runs.push_back(run(cmd, app_, nlohmann::json{{"id", std::to_string(i)}}.dump()));
    // Waits in starting order, although the calls may finish in any order; each log keeps its
    // answer until it is asked.
    for (int i = 0; i < 12; ++i) {
      const auto answer = runs[i]->log.wait();
      ASSERT_TRUE(answer) << i;
      EXPECT_EQ(answer->body, "\"" + std::to_string(i) + "\"");
      EXPECT_EQ(runs[i]->log.count(), 1u);
    }
  }
}

TEST_F(CommandTest, AThrowingBodyIsRejectedWithItsText) {
  for (const RunMode mode : {RunMode::main, RunMode::task_pool, RunMode::blocking_pool}) {
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void, not an answer.
    const auto cmd = commands::command("test_throw", commands::args(), mode,
                                       [](const commands::CommandContext&) -> IpcAnswer {
                                         throw std::runtime_error("磁盘已满");
                                       });
    const auto r = run(cmd, app_);
    // The text is not ASCII, so this also shows that the exception's bytes reach the rejection
    // unchanged.
    EXPECT_EQ(rejection_of(r->log.wait()), "磁盘已满");
    EXPECT_EQ(r->log.count(), 1u);
  }
}

// A body that answers later returns at once, holds no thread, and answers
// once from wherever its work ends; an exception before it answered rejects
// the call, and dropping every copy of `later` rejects it too.
TEST_F(CommandTest, ABodyMayAnswerLaterFromAnotherThread) {
  for (const RunMode mode : {RunMode::main, RunMode::task_pool, RunMode::blocking_pool}) {
    // Carries the Later out of the body to the test, which then decides when and from where to
    // answer.
    std::promise<commands::Later> handed;
    const auto cmd = commands::command("test_later", commands::args(commands::arg::text("id")), mode,
                                       [&handed](const commands::CommandContext&, commands::Later later, std::string id) {
                                         // Both special ids leave before the promise is set. The
                                         // same command runs three times per mode, and setting a
                                         // promise a second time would throw.
                                         if (id == "throw") throw std::runtime_error("无法开始");
                                         if (id == "drop") return;
                                         handed.set_value(later);
                                       });
    auto waiting = handed.get_future();
    const auto r = run(cmd, app_, R"({"id":"7"})");
    EXPECT_FALSE(r->answered_on_return) << static_cast<int>(mode);
    // A limited wait turns a body that did not run into a failed test instead of one that hangs.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    commands::Later later = waiting.get();
    // The body has handed its Later over, but nothing has been answered: returning from the body
    // is not an answer by itself.
    EXPECT_EQ(r->log.count(), 0u);
    // Joined at once, so the answer is in before the reject on the next line, and it is certain
    // which of the two came first.
    std::thread([later] { later.answer(commands::reply_value(nlohmann::json("done"))); }).join();
    later.reject("too late");  // the first answer stands
    EXPECT_EQ(r->log.wait()->body, "\"done\"");
    EXPECT_EQ(r->log.count(), 1u);

    const auto thrown = run(cmd, app_, R"({"id":"throw"})");
    EXPECT_EQ(rejection_of(thrown->log.wait()), "无法开始");
    // Dropped unanswered: the last copy going rejects the call. (The test's
    // own copy of the resolver is let go first.)
    test_support::AnswerLog dropped_log;
    {
      // Built by hand because run() would keep a copy of the resolver in its TestRun. The
      // temporary passed below is gone when the statement ends.
      shell::IpcCall c;
      c.command = "test_later";
      c.window_label = "main";
      c.body = R"({"id":"drop"})";
      commands::run_command(cmd, app_, std::move(c), dropped_log.resolver());
    }
    EXPECT_EQ(rejection_of(dropped_log.wait()), "Command finished without an answer");
  }
}

TEST_F(CommandTest, ArgumentsFailInsideTheTaskOfAnAsynchronousCommand) {
  // Atomic because the body, if it did run, would set it from a pool thread.
  std::atomic<bool> body_ran = false;
  const auto cmd = commands::command("test_args", commands::args(commands::arg::boolean("on")), RunMode::blocking_pool,
                                     [&body_ran](const commands::CommandContext&, bool) {
                                       body_ran = true;
                                       return commands::reply_null();
                                     });
  // The integer 1 is not converted to true; a boolean parameter takes only true or false.
  const auto r = run(cmd, app_, R"({"on":1})");
  EXPECT_EQ(rejection_of(r->log.wait()), "invalid args `on` for command `test_args`: invalid type: integer `1`, expected a boolean");
  // Read after the rejection has arrived, so it shows that the call was settled without entering
  // the body.
  EXPECT_FALSE(body_ran);
}

TEST(Dispatcher, ACallBeforeTheStateExistsIsRejectedNotLeftOpen) {
  // invoke_handler is given no application and has to find the installed one, so installing null
  // puts it in the state before start-up.
  state::install_app(nullptr);
  test_support::AnswerLog log;
  const shell::IpcResolver resolver = log.resolver();
  shell::IpcCall c;
  c.command = "app_info";
  // The name is known, so the call counts as handled even without a state. Returning false here
  // would make it look like an unknown command.
  ASSERT_TRUE(commands::invoke_handler(std::move(c), resolver));
  EXPECT_TRUE(resolver.answered());
  EXPECT_EQ(rejection_of(log.wait()), "application state is not ready");
}

}  // namespace
