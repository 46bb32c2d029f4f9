// The library commands through the dispatcher: list with pruning, get,
// delete with the real freedesktop trash (a private XDG_DATA_HOME), rename
// that never replaces a file, copy_file and suggest_export_path.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "../commands/command_test_support.h"
#include "base/json_util.h"
#include "library/library_commands.h"
#include "library/file_disposal.h"
#include "library/library_file.h"
#include "library/record_export.h"
#include "shell/headless_shell.h"

namespace fs = std::filesystem;

namespace {

// GLib reads HOME and XDG_DATA_HOME once, so the trash folder is fixed for
// the whole process before any test runs. The home folder lies on the same
// volume as the test files, so GIO chooses the home trash for them.
struct PrivateDataHome {
  // Runs while the program's static objects are built, so both variables are set before the first
  // test can make GLib look at them.
  PrivateDataHome() {
    std::string pattern = (fs::temp_directory_path() / "ombrel-trash-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the string's own buffer and creates the folder, so
    // pattern holds the real path afterwards. Going on after a failure would send test files to
    // the user's own trash.
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    ::setenv("HOME", path.c_str(), 1);
  }
  // The error_code form reports a filesystem error without throwing. An exception from a
  // destructor at program exit would end the process abnormally.
  ~PrivateDataHome() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};
const PrivateDataHome data_home;

// Creates the parent folders first, because ofstream makes none and would fail without a word.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A missing file gives an empty string, just as an empty file does, so a useful check compares
// with text that is not empty.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Items go straight into the shared state and add() saves nothing, so a library.json found later
// was written by the code under test. The files carry text of their own, which tells after a move
// or rename which file a test is looking at.
class LibraryCommands : public test_support::CommandTest {
 protected:
  LibraryCommands() {
    app_->bind_hooks([this](state::AppHooks& hooks) {
      hooks.emit_to_windows = [this](std::string_view name, std::string_view payload) {
        std::lock_guard lock(events_mutex_);
        events_.emplace_back(std::string(name) + " " + std::string(payload));
        return true;
      };
    });
    videos_ = dir_.path() / "Videos";
    thumbs_ = dir_.path() / "data" / "thumbs";
  }

  // An MP4 recording (output = path) with a thumbnail, its files on disk.
  library::RecordingItem add_mp4(const std::string& id, const std::string& name) {
    // The size is left unset, so a correct size in an answer must have been measured on disk.
    library::RecordingItem item;
    item.id = id;
    item.name = name;
    item.output = item.path = (videos_ / (name + ".mp4")).string();
    item.thumb = (thumbs_ / (id + ".jpg")).string();
    item.codec = "h264";
    write(item.output, "movie " + id);
    write(item.thumb, "jpeg");
    add(item);
    return item;
  }

  void add(const library::RecordingItem& item) {
    auto library = state_->recordings.lock();
    library->items.push_back(item);
  }

  // Returns a copy taken under the lock, which is released on return, so a test can go on calling
  // commands while it holds the result.
  std::vector<library::RecordingItem> items() {
    auto library = state_->recordings.lock();
    return library->items;
  }

  std::vector<std::string> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  // A rejection or a missing answer becomes a plain string, so a comparison with the expected
  // value fails with readable text. Rejections are checked with rejection_of instead.
  nlohmann::json answer(const Outcome& out) {
    if (!out.answer || out.answer->kind != shell::IpcAnswer::Kind::json) return "<no json answer>";
    return *base::parse_json_strict(out.answer->body);
  }

  // The trash keeps a file's content in files and its origin in info, under the same name plus
  // .trashinfo. The folder serves the whole process, so what one test puts there is still there
  // for the next.
  fs::path trash_files() const { return data_home.path / "Trash" / "files"; }
  fs::path trash_info() const { return data_home.path / "Trash" / "info"; }

  fs::path videos_, thumbs_;
  std::mutex events_mutex_;
  std::vector<std::string> events_;
};

using test_support::rejection_of;

TEST_F(LibraryCommands, ListPrunesAndGetAnswersTheItemOrNull) {
  const auto kept = add_mp4("aaaa", "kept");
  // The copy differs from kept only in its id and paths, so the missing file is the one reason to
  // drop it.
  library::RecordingItem gone = kept;
  gone.id = "bbbb";
  gone.output = gone.path = (videos_ / "gone.mp4").string();
  add(gone);

  const auto listed = answer(call("list_recordings"));
  ASSERT_TRUE(listed.is_array());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "aaaa");
  // The file holds "movie aaaa", so the expected size is 10 bytes.
  EXPECT_EQ(listed[0]["size"], slurp(kept.output).size());
  EXPECT_EQ(library::read_library_file(dir_.path() / "data" / "library.json").size(), 1u);  // saved at once

  EXPECT_EQ(answer(call("get_recording", R"({"id":"aaaa"})"))["name"], "kept");
  // Ids are compared with case, and an unknown id answers null here, where delete and rename
  // reject it.
  EXPECT_TRUE(answer(call("get_recording", R"({"id":"AAAA"})")).is_null());
  // Pruning saved the list, yet neither command sends an event.
  EXPECT_TRUE(events().empty());
}

TEST_F(LibraryCommands, DeleteMovesTheItemsFilesToTheTrashAndRemovesTheThumbnail) {
  // A GIF recording: the GIF, its master in `masters` and two exports.
  library::RecordingItem gif;
  gif.id = "gif-1";
  gif.name = "clip";
  gif.output = (videos_ / "clip.gif").string();
  gif.path = (dir_.path() / "data" / "masters" / "clip.mp4").string();
  gif.thumb = (thumbs_ / "gif-1.jpg").string();
  // The GIF is named a second time among the exports. It must still reach the trash once and must
  // not make the delete fail, which the count of gifs below checks.
  gif.exports = {(videos_ / "clip 剪辑.mp4").string(), (videos_ / "clip.mov").string(), gif.output};
  // Each file holds its own path as text, so a file found in the trash shows where it came from.
  for (const auto& p : {gif.output, gif.path, gif.thumb, gif.exports[0], gif.exports[1]}) write(p, "data of " + p);
  add(gif);
  // A file of the same name already in the trash.
  write(dir_.path() / "elsewhere" / "clip.gif", "older");
  // Takes the name clip.gif in the trash before the delete, to force a name clash.
  ASSERT_TRUE(library::move_to_trash(dir_.path() / "elsewhere" / "clip.gif"));
  const auto kept = add_mp4("other", "other");

  const auto out = call("delete_recording", R"({"id":"gif-1","deleteFile":true})");
  ASSERT_TRUE(out.answer && out.answer->body == "null") << rejection_of(out.answer);
  for (const auto& p : {gif.output, gif.path, gif.thumb, gif.exports[0], gif.exports[1]})
    EXPECT_FALSE(fs::exists(p)) << p;
  // These three names are free in the trash and must be kept. The master comes from the masters
  // folder and the other two from videos_, hence the choice of path below.
  for (const std::string name : {"clip.mp4", "clip 剪辑.mp4", "clip.mov"}) {
    EXPECT_EQ(slurp(trash_files() / name), "data of " + (name == "clip.mp4" ? gif.path : (videos_ / name).string()));
    const std::string info = slurp(trash_info() / (name + ".trashinfo"));
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << name;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos) << name;
  }
  EXPECT_EQ(slurp(trash_files() / "clip.gif"), "older");  // not replaced: the new one has a name of its own
  // The trash picks the new name for the second clip.gif, so the file is searched for by its
  // content and not by its name.
  std::size_t gifs = 0;
  for (const auto& entry : fs::directory_iterator(trash_files()))
    if (slurp(entry.path()) == "data of " + gif.output) ++gifs;
  EXPECT_EQ(gifs, 1u);
  EXPECT_FALSE(fs::exists(trash_files() / "gif-1.jpg"));  // the thumbnail never goes to the trash

  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(items()[0].id, "other");
  EXPECT_EQ(library::read_library_file(dir_.path() / "data" / "library.json"), items());
  // Five files went, but the whole delete sends a single event.
  EXPECT_EQ(events(), std::vector<std::string>{"library://changed null"});
  EXPECT_TRUE(fs::exists(kept.output));
}

TEST_F(LibraryCommands, DeleteWithoutFilesKeepsThemAndTouchesOnlyWhatTheItemNamesSafely) {
  const auto item = add_mp4("a", "a");
  auto out = call("delete_recording", R"({"id":"a","deleteFile":false})");
  ASSERT_TRUE(out.answer && out.answer->body == "null");
  EXPECT_TRUE(fs::exists(item.output));
  // The thumbnail belongs to the record and goes with it, even when the recording itself stays.
  EXPECT_FALSE(fs::exists(item.thumb));
  EXPECT_TRUE(items().empty());

  // The first call removed the record, so the same id is now unknown.
  EXPECT_EQ(rejection_of(call("delete_recording", R"({"id":"a","deleteFile":true})").answer), "记录不存在");

  // A hand-edited item: its thumbnail outside `thumbs`, a folder and a link
  // among its files. None of those is touched.
  library::RecordingItem odd;
  odd.id = "odd";
  odd.output = (dir_.path() / "folder").string();
  odd.path = (dir_.path() / "link.mp4").string();
  // This path starts with the thumbs folder but resolves to data/settings.json. A check that
  // compares only the start of the text would let the settings be deleted.
  odd.thumb = (thumbs_ / ".." / "settings.json").string();
  write(dir_.path() / "folder" / "inside", "x");
  write(dir_.path() / "data" / "settings.json", "{}");
  write(dir_.path() / "target.mp4", "t");
  fs::create_symlink(dir_.path() / "target.mp4", odd.path);
  add(odd);
  out = call("delete_recording", R"({"id":"odd","deleteFile":true})");
  // The command still succeeds and removes the record, although none of its files may be touched.
  ASSERT_TRUE(out.answer && out.answer->body == "null");
  EXPECT_TRUE(fs::exists(dir_.path() / "folder" / "inside"));
  // is_symlink looks at the link itself, whereas exists would follow it to the target.
  EXPECT_TRUE(fs::is_symlink(odd.path));
  EXPECT_TRUE(fs::exists(dir_.path() / "data" / "settings.json"));
}

TEST_F(LibraryCommands, RenameMovesTheOutputAndNeverReplacesAFile) {
  const auto mp4 = add_mp4("m", "a");
  // "b:c" is made safe as "b-c"; the path follows the output of an MP4 recording.
  auto renamed = answer(call("rename_recording", R"({"id":"m","name":"  b:c "})"));
  // The spaces around the name are cut off and the colon becomes a dash.
  EXPECT_EQ(renamed["name"], "b-c");
  EXPECT_EQ(renamed["output"], (videos_ / "b-c.mp4").string());
  EXPECT_EQ(renamed["path"], renamed["output"]);
  EXPECT_EQ(slurp(videos_ / "b-c.mp4"), "movie m");
  EXPECT_FALSE(fs::exists(mp4.output));
  EXPECT_EQ(library::read_library_file(dir_.path() / "data" / "library.json")[0].name, "b-c");

  // Same name: the disk is not touched, the event still goes out.
  renamed = answer(call("rename_recording", R"({"id":"m","name":"b-c"})"));
  EXPECT_EQ(renamed["output"], (videos_ / "b-c.mp4").string());

  write(videos_ / "taken.mp4", "someone else's");
  // A refused rename must leave both files as they were, so their contents are compared as well as
  // the message.
  EXPECT_EQ(rejection_of(call("rename_recording", R"({"id":"m","name":"taken"})").answer), "同名文件已存在或无法重命名");
  EXPECT_EQ(slurp(videos_ / "taken.mp4"), "someone else's");
  EXPECT_EQ(slurp(videos_ / "b-c.mp4"), "movie m");

  // The raw strings include the JSON quotes, because they are pasted into the body as they stand.
  // A name of dots alone counts as blank too.
  for (const char* blank : {R"("   ")", R"("...")", R"("")"})
    EXPECT_EQ(rejection_of(call("rename_recording", std::string(R"({"id":"m","name":)") + blank + "}").answer),
              "名称不能为空");
  EXPECT_EQ(rejection_of(call("rename_recording", R"({"id":"zz","name":"x"})").answer), "记录不存在");
  // One event for the real rename and one for the unchanged name. The five refusals in between and
  // after sent none.
  EXPECT_EQ(events(), (std::vector<std::string>{"library://changed null", "library://changed null"}));

  // A GIF recording: the GIF is renamed, the master keeps its place.
  library::RecordingItem gif;
  gif.id = "g";
  gif.name = "g";
  // The upper-case extension must survive: g.GIF becomes h.GIF, not h.gif.
  gif.output = (videos_ / "g.GIF").string();
  // The master is not created on disk, since only its stored path is compared.
  gif.path = (dir_.path() / "data" / "masters" / "g.mp4").string();
  write(gif.output, "gif");
  add(gif);
  renamed = answer(call("rename_recording", R"({"id":"g","name":"h"})"));
  EXPECT_EQ(renamed["output"], (videos_ / "h.GIF").string());
  EXPECT_EQ(renamed["path"], gif.path);
  EXPECT_TRUE(fs::exists(videos_ / "h.GIF"));

  // An output without an extension cannot be renamed.
  library::RecordingItem bare = gif;
  bare.id = "bare";
  bare.output = (videos_ / "noext").string();
  add(bare);
  EXPECT_EQ(rejection_of(call("rename_recording", R"({"id":"bare","name":"x"})").answer), "同名文件已存在或无法重命名");
}

TEST_F(LibraryCommands, SuggestExportPathUsesTheNameASpaceAndTheSuffixAndSkipsTakenNames) {
  add_mp4("r", "rec");
  const auto suggest = [&](const std::string& body) { return answer(call("suggest_export_path", body)); };
  EXPECT_EQ(suggest(R"({"id":"r","format":"mp4","suffix":"剪辑"})"), (videos_ / "rec 剪辑.mp4").string());
  // Without a suffix the first choice is rec.mp4, which exists, so numbering starts at 2. A
  // missing, empty or null suffix adds no space.
  EXPECT_EQ(suggest(R"({"id":"r","format":"mp4"})"), (videos_ / "rec 2.mp4").string());   // rec.mp4 is the recording
  EXPECT_EQ(suggest(R"({"id":"r","format":"gif","suffix":""})"), (videos_ / "rec.gif").string());
  EXPECT_EQ(suggest(R"({"id":"r","format":"mov","suffix":null})"), (videos_ / "rec.mov").string());
  // Nothing from the page may step out of the folder or carry control characters.
  EXPECT_EQ(suggest(R"({"id":"r","format":"/../../x","suffix":"a/../b\u0007"})"),
            (videos_ / "rec a-..-b-.-..-..-x").string());
  EXPECT_EQ(rejection_of(call("suggest_export_path", R"({"id":"nope","format":"mp4"})").answer), "记录不存在");

  // An item without a folder in its output falls back to the recording folder.
  library::RecordingItem loose;
  loose.id = "l";
  loose.name = "loose";
  add(loose);
  // The Saved folder does not exist, and a suggestion does not need it to.
  state_->user_settings.write()->save_dir = (dir_.path() / "Saved").string();
  EXPECT_EQ(suggest(R"({"id":"l","format":"mp4"})"), (dir_.path() / "Saved" / "loose.mp4").string());
}

TEST_F(LibraryCommands, AFinishedExportIsListedOnceAndSaved) {
  add_mp4("r", "rec");
  const std::string clip = (videos_ / "rec 剪辑.mp4").string();
  // The second call must not add the same path again, and the third names an unknown id and must
  // change nothing. The clip is never created, so it is recorded by path alone.
  library::record_export(*app_, "r", clip);
  library::record_export(*app_, "r", clip);
  library::record_export(*app_, "unknown", clip);
  const auto saved = library::read_library_file(dir_.path() / "data" / "library.json");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].exports, std::vector<std::string>{clip});
  EXPECT_EQ(saved, items());
  EXPECT_TRUE(events().empty());
}

TEST_F(LibraryCommands, CopyFileRefusesANulAndWithoutADesktop) {
  // The JSON escape decodes to a real NUL inside the string. Passed on as a C string, the path
  // would end at /tmp/a and name another file.
  EXPECT_EQ(rejection_of(call("copy_file", R"({"path":"/tmp/a\u0000b"})").answer), "复制失败");
  EXPECT_EQ(rejection_of(call("copy_file", R"({"path":"/tmp/a"})").answer), "复制失败");  // no desktop here
}

TEST(CopyFile, PutsAFileReferenceOnTheClipboard) {
  test_support::TempDir dir;
  shell::HeadlessShell desktop;
  auto state = std::make_shared<state::AppState>(dir.path() / "settings.json", dir.path() / "data",
                                                 state::default_settings(), std::vector<library::RecordingItem>{});
  auto app = std::make_shared<state::App>(state, &desktop);
  // Makes this app the one for the whole process. It points at the local desktop, so it is taken
  // out again at the end of the test.
  state::install_app(app);
  commands::CommandContext ctx{app, "copy_file", "main"};
  // Calls the command function directly with a path, without the JSON body and the dispatcher.
  const auto bound = library::copy_file_command;
  const shell::IpcAnswer a = bound(ctx, "/home/u/Videos/rec.mp4");
  EXPECT_EQ(a.body, "null");
  const auto writes = desktop.clipboard_writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].kind, "file");
  EXPECT_EQ(writes[0].data, "/home/u/Videos/rec.mp4");
  state::install_app(nullptr);
}

}  // namespace
