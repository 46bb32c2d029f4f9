// The updater against a server on the loopback address, with packages signed
// by Debian's minisign: checks per manifest shape, the download with its
// progress, the refusals of tampered, foreign, replayed and escaping
// packages, and the installation into a versions/current tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "../base/temp_folder.h"
#include "loopback_server.h"
#include "shell/headless_shell.h"
#include "state/app.h"
#include "state/app_state.h"
#include "updater/minisign.h"
#include "updater/package_install.h"
#include "updater/update_check.h"
#include "updater/update_commands.h"
#include "updater/update_download.h"
#include "updater/update_state.h"

namespace {

using namespace std::chrono_literals;
using updater::UpdateStatus;
namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so callers can't tell it from an empty
// file.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next line runs a command that reads it. Existing content is replaced.
void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Returns the wait status from std::system, not the exit code: 0 means success, anything else has
// to be taken apart with WIFEXITED and WEXITSTATUS.
int run(const std::string& command) { return std::system(command.c_str()); }

// Each three bytes become four characters of six bits, and a rest of one or two bytes is padded
// with "=". For "M", byte 77, the value is 77 << 16; its top six bits are 19, "T", the next six
// are 16, "Q", and the result is "TQ==". The casts to unsigned char keep bytes from 0x80 up from
// being sign-extended into the other bits.
std::string base64(const std::string& bytes) {
  static const char* chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round to a huge number for inputs shorter
  // than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {chars[v >> 18], chars[(v >> 12) & 63], chars[(v >> 6) & 63], chars[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {chars[v >> 18], chars[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {chars[v >> 18], chars[(v >> 12) & 63], chars[(v >> 6) & 63], '='};
  }
  return out;
}

// Two key pairs made by minisign, and the packages the tests sign with them.
struct Keys {
  TempFolder dir;
  // The -W flag makes keys without a password, as nobody is there to type one. A failure is
  // reported with EXPECT, since ASSERT returns from the function and can't be used in a
  // constructor.
  Keys() {
    for (const char* name : {"ours", "theirs"}) {
      const std::string p = (dir / name).string();
      EXPECT_EQ(run("minisign -G -W -f -p " + p + ".pub -s " + p + ".sec >/dev/null 2>&1"), 0);
    }
  }
  std::string public_key(const char* name) const { return slurp(dir / (std::string(name) + ".pub")); }
  // The Base64 of the .minisig file for `file`, signed by `name` with the
  // trusted comment `comment`; `legacy` signs the file itself ("Ed").
  std::string sign(const fs::path& file, const char* name, const std::string& comment, bool legacy = false) const {
    const fs::path sig = file.string() + ".minisig";
    // Several cases sign the same package one after another into the same .minisig file. Removing
    // the old one first means that a failed run yields an empty text and not the previous
    // signature.
    fs::remove(sig);
    // The comment is put between single quotes for the shell, so it must not contain one itself.
    EXPECT_EQ(run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + (dir / name).string() +
                  ".sec -m " + file.string() + " -t '" + comment + "' -x " + sig.string() + " >/dev/null 2>&1"),
              0);
    return base64(slurp(sig));
  }
};

// The keys are made on first use and then shared by the tests of this process, so packages and the
// public key given to the updater belong together.
Keys& keys() {
  static Keys* k = new Keys();
  return *k;
}

// A package: bin/qelvar (a script that notes how it was started) and a lib
// file, as the install tree holds them. `extra` is more tar arguments run in
// the same folder (absolute names allowed).
fs::path make_package(const fs::path& work, const std::string& name, const std::string& extra = "") {
  const fs::path tree = work / (name + "-tree");
  fs::create_directories(tree / "bin");
  fs::create_directories(tree / "lib");
  // $0 and $* are expanded when the script runs, not here. The marker file thus tells which path
  // was started and with which arguments.
  spit(tree / "bin" / "qelvar", "#!/bin/sh\necho \"started $0 $*\" > \"$QELVAR_TEST_MARKER\"\n");
  // The file is created without execute permission, which tar records; it has to be added before
  // packing, or the installed program couldn't be started.
  fs::permissions(tree / "bin" / "qelvar", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  spit(tree / "lib" / "data.bin", std::string(300000, 'x'));
  const fs::path package = work / (name + ".tar.gz");
  // With -P tar keeps names as given. Without it a leading "../" would be stripped and the
  // escaping package would turn into a harmless one. Names in `extra` are relative to the tree, so
  // "../outside" means a file in the work folder.
  EXPECT_EQ(run("cd " + tree.string() + " && tar czf " + package.string() + " -P bin lib " + extra), 0);
  return package;
}

// Joins an updater, a headless desktop and a local server: offer() publishes a manifest, the test
// runs a check or a download, and then looks at the runtime state, the recorded events or the
// server's request list. The settings are read through the app, while endpoints and public key
// come from environment variables set before the app exists.
class UpdateFlowTest : public ::testing::Test {
 protected:
  UpdateFlowTest() {
    setenv("QELVAR_TEST_UPDATE_PUBLIC_KEY", keys().public_key("ours").c_str(), 1);
    // Two endpoints separated by a space. The first has no route and answers 404, so each
    // successful check also goes through the fallback to the second. The {channel} part is filled
    // in by the updater, here with "stable".
    setenv("QELVAR_TEST_UPDATE_ENDPOINTS",
           (server_.base() + "/gone/{channel}/latest.json " + server_.base() + "/qelvar/{channel}/latest.json").c_str(),
           1);
    state::Settings settings = state::default_settings();
    settings.device_id = "device-1";
    // With automatic downloads off, an optional release stays at "available" and the test decides
    // when to download. A mandatory one is fetched all the same.
    settings.auto_download_update = false;
    state_ = std::make_shared<state::AppState>(dir_ / "settings.json", dir_ / "data", settings,
                                               std::vector<library::RecordingItem>{});
    app_ = std::make_shared<state::App>(state_, &desktop_);
    // Takes the place of delivery to windows and keeps each event as its name, a space and the
    // payload. The views are copied into a string because they need not outlive the call, and the
    // lock is needed because a download may report from another thread.
    app_->bind_hooks([this](state::AppHooks& h) {
      h.emit_to_windows = [this](std::string_view event, std::string_view payload) {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event) + " " + std::string(payload));
        return true;
      };
    });
    state::install_app(app_);
  }
  // Waits at most 5 seconds, 500 rounds of 10 ms, so a stuck download delays the run but doesn't
  // hang it.
  ~UpdateFlowTest() override {
    // A download started by a check may still run: let it end first.
    for (int i = 0; i < 500 && status() == UpdateStatus::downloading; ++i) std::this_thread::sleep_for(10ms);
    // Posted work is run while the app is still installed, as it may look the app up.
    desktop_.flush();
    state::install_app(nullptr);
    unsetenv("QELVAR_TEST_UPDATE_ENDPOINTS");
  }

  void serve_manifest(const std::string& json) { server_.set("/qelvar/stable/latest.json", {200, json}); }
  // Replaces the manifest at the second endpoint. `extras` is raw JSON put before the closing
  // brace, so it has to start with a comma. The package itself isn't served by this: a test that
  // wants the download to succeed must also set /pkg.tar.gz, otherwise it gets a 404.
  std::string offer(const std::string& version, const std::string& extras = "", const std::string& sig = "c2ln") {
    const std::string manifest = "{\"version\":\"" + version + "\",\"notes\":\"English\",\"pub_date\":\"2025-03-01T09:30:00Z\","
                                 "\"url\":\"" + server_.base() + "/pkg.tar.gz\",\"signature\":\"" + sig + "\"" + extras + "}";
    serve_manifest(manifest);
    return manifest;
  }
  UpdateStatus status() { return state_->update_runtime.lock()->status; }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> events_named(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : events()) {
      // The space belongs to the comparison, so an event whose name merely starts with the wanted
      // one isn't taken; what is returned is the bare payload.
      if (e.starts_with(name + " ")) out.push_back(e.substr(name.size() + 1));
    }
    return out;
  }
  // Polls for up to 10 seconds and returns false when the status never shows up. A status that
  // comes and goes between two looks can be missed, so wait for one that lasts.
  bool wait_for(UpdateStatus wanted) {
    for (int i = 0; i < 1000; ++i) {
      if (status() == wanted) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  TempFolder dir_;
  LoopbackServer server_;
  // Declared before app_, which holds a plain pointer to it: members are destroyed in reverse
  // order, so the app goes first.
  shell::HeadlessShell desktop_;
  std::shared_ptr<state::AppState> state_;
  std::shared_ptr<state::App> app_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Without endpoints the check ends before any request and leaves no time of a last check, so the
// user isn't told that a check took place.
TEST_F(UpdateFlowTest, NotConfiguredIsAnErrorBeforeAnything) {
  unsetenv("QELVAR_TEST_UPDATE_ENDPOINTS");
  const auto s = updater::run_update_check(app_, true);
  EXPECT_EQ(s.status, UpdateStatus::error);
  EXPECT_EQ(s.error, "还没有配置更新服务器");
  EXPECT_FALSE(s.last_check.has_value());
  EXPECT_FALSE(s.configured);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateFlowTest, NoContentMeansUpToDateAndAFailedEndpointIsSkipped) {
  // Status 204 is the server's way of saying that there is no newer release.
  server_.set("/qelvar/stable/latest.json", {204, ""});
  auto s = updater::run_update_check(app_, true);
  EXPECT_EQ(s.status, UpdateStatus::up_to_date);
  // The 404 from the first endpoint isn't an error in itself; the check goes on to the next in the
  // given order.
  EXPECT_EQ(server_.requests(), (std::vector<std::string>{"/gone/stable/latest.json", "/qelvar/stable/latest.json"}));
  EXPECT_TRUE(s.last_check.has_value());

  offer("0.2.0");
  s = updater::run_update_check(app_, true);
  ASSERT_EQ(s.status, UpdateStatus::available);
  ASSERT_TRUE(s.info);
  EXPECT_EQ(s.info->version, "0.2.0");
  EXPECT_EQ(s.info->current_version, updater::running_version());
  EXPECT_EQ(s.info->notes, "English");
  // The manifest's 2025-03-01T09:30:00Z comes out in another layout: the hour without its leading
  // zero, a fraction of a second and the offset written out.
  EXPECT_EQ(s.info->date, "2025-03-01 9:30:00.0 +00:00:00");
  EXPECT_FALSE(s.info->mandatory);
  const auto states = events_named("update://state");
  // Each check sends two states, so entries 0 and 1 belong to the first check and 2 and 3 to the
  // second. Entry 2 has no info yet, because the first check found no release.
  ASSERT_GE(states.size(), 4u);
  EXPECT_NE(states[2].find(R"("status":"checking","info":null)"), std::string::npos) << states[2];
  EXPECT_NE(states[3].find(R"("status":"available")"), std::string::npos);

  // Nothing answers at all: a network failure, and the offer stays.
  server_.set("/qelvar/stable/latest.json", {500, "no"});
  // Port 1 on the loopback address is expected to have no listener, so the connection is refused
  // at once and no timeout is waited for.
  setenv("QELVAR_TEST_UPDATE_ENDPOINTS", "http://127.0.0.1:1/qelvar/{channel}/latest.json", 1);
  s = updater::run_update_check(app_, true);
  EXPECT_EQ(s.status, UpdateStatus::error);
  EXPECT_EQ(s.error, "无法连接更新服务器，请检查网络");
  ASSERT_TRUE(s.info);
  EXPECT_EQ(s.info->version, "0.2.0");
}

// A release is offered when the device's bucket is below the rollout number: bucket 5 is left out
// at rollout 5 and taken in at 6. A rollout that isn't a number is ignored, and a minimum version
// above the running one makes the release mandatory, which also overrides a rollout of 0.
TEST_F(UpdateFlowTest, ManifestShapesAndTheirRules) {
  struct Case {
    const char* name;
    std::string version;
    std::string extras;
    // True for a check the user asked for, which passes over both the rollout share and the
    // skipped version.
    bool manual;
    std::string skipped;
    UpdateStatus expected;
    bool mandatory;
    // What the user is shown: notes_zh wins over notes whenever it is present, even when empty.
    std::string notes;
  };
  // device-1 + 0.2.0 falls in bucket 5.
  const std::vector<Case> cases{
      {"rollout below the bucket", "0.2.0", R"(,"rollout":5)", false, "", UpdateStatus::up_to_date, false, ""},
      {"rollout above the bucket", "0.2.0", R"(,"rollout":6)", false, "", UpdateStatus::available, false, "English"},
      {"rollout ignored by a manual check", "0.2.0", R"(,"rollout":0)", true, "", UpdateStatus::available, false, "English"},
      {"rollout of another type", "0.2.0", R"(,"rollout":"0")", false, "", UpdateStatus::available, false, "English"},
      {"skipped version, automatic", "0.2.0", "", false, "0.2.0", UpdateStatus::up_to_date, false, ""},
      {"skipped version, manual", "0.2.0", "", true, "0.2.0", UpdateStatus::available, false, "English"},
      // A mandatory release starts its download at once.
      {"minimum above what runs", "0.2.0", R"(,"minVersion":"0.1.5","rollout":0)", false, "", UpdateStatus::downloading, true, "English"},
      {"minimum that is no version", "0.2.0", R"(,"minVersion":"soon")", true, "", UpdateStatus::available, false, "English"},
      {"Chinese notes, even empty", "0.2.0", R"(,"notes_zh":"")", true, "", UpdateStatus::available, false, ""},
      {"the same version", updater::running_version(), "", true, "", UpdateStatus::up_to_date, false, ""},
      {"an older version", "0.0.9", "", true, "", UpdateStatus::up_to_date, false, ""},
  };
  for (const Case& c : cases) {
    {
      // Starts each case from a fresh runtime, so that an offer or error of the previous case
      // can't show through. The lock ends with the braces, before the check and status() need the
      // same runtime.
      auto u = state_->update_runtime.lock();
      *u = updater::UpdateRuntime{};
    }
    // Written for each case, also when empty, so one case's skipped version doesn't reach the
    // next.
    state_->user_settings.write()->skipped_version = c.skipped;
    offer(c.version, c.extras);
    const auto s = updater::run_update_check(app_, c.manual);
    EXPECT_EQ(s.status, c.expected) << c.name;
    if (c.expected == UpdateStatus::available || c.expected == UpdateStatus::downloading) {
      ASSERT_TRUE(s.info) << c.name;
      EXPECT_EQ(s.info->mandatory, c.mandatory) << c.name;
      EXPECT_EQ(s.info->notes, c.notes) << c.name;
    }
    // A mandatory release starts its download: let it end before the next case.
    for (int i = 0; i < 500 && status() == UpdateStatus::downloading; ++i) std::this_thread::sleep_for(10ms);
  }
}

TEST_F(UpdateFlowTest, AMandatoryReleaseOpensTheWindowAndDownloadsOnAnAutomaticCheck) {
  TempFolder work;
  const fs::path package = make_package(work.path(), "good");
  // The package has to be in place before the check, because the check starts the download by
  // itself.
  server_.set("/pkg.tar.gz", {200, slurp(package), true, "application/octet-stream"});
  // Rollout 0 would hide an optional release from an automatic check, so an offer here shows that
  // the mandatory flag comes first.
  offer("0.2.0", R"(,"mandatory":true,"rollout":0)", keys().sign(package, "ours", "version:0.2.0"));
  const auto s = updater::run_update_check(app_, false);
  ASSERT_TRUE(s.info);
  EXPECT_TRUE(s.info->mandatory);
  // The check's own answer already shows the download it started.
  EXPECT_NE(s.status, UpdateStatus::available);
  EXPECT_TRUE(desktop_.window("update").has_value());
  ASSERT_TRUE(wait_for(UpdateStatus::ready));
  EXPECT_EQ(state_->update_runtime.lock()->downloaded_package->size(), fs::file_size(package));
}

TEST_F(UpdateFlowTest, DownloadReportsProgressOnlyWithALength) {
  TempFolder work;
  const fs::path package = make_package(work.path(), "good");
  // Signed in the legacy form, so this test also shows that such signatures are accepted; the
  // other download tests use the current form.
  const std::string signature = keys().sign(package, "ours", "version:0.2.0", /*legacy=*/true);
  for (const bool with_length : {true, false}) {
    {
      auto u = state_->update_runtime.lock();
      *u = updater::UpdateRuntime{};
    }
    {
      // The events of the first pass have to go, or its progress reports would be counted in the
      // pass that expects none.
      std::lock_guard lock(mutex_);
      events_.clear();
    }
    server_.set("/pkg.tar.gz", {200, slurp(package), with_length, "application/octet-stream"});
    offer("0.2.0", "", signature);
    ASSERT_EQ(updater::run_update_check(app_, true).status, UpdateStatus::available);
    // Returns when the download has finished, so the status can be read straight away without
    // wait_for.
    ASSERT_TRUE(updater::download_pending_update(app_).ok());
    EXPECT_EQ(status(), UpdateStatus::ready);
    const auto progress = events_named("update://progress");
    if (with_length) {
      ASSERT_FALSE(progress.empty());
      // At most 100 reports, the first above 0.01: progress is passed on in steps of about a
      // hundredth and not for each piece received.
      EXPECT_LE(progress.size(), 100u);
      EXPECT_GT(std::stod(progress.front()), 0.01);
    } else {
      EXPECT_TRUE(progress.empty());
    }
    // The end value is set in both passes, so a download of unknown length still finishes at full
    // progress.
    EXPECT_EQ(state_->update_runtime.lock()->progress, 1.0);
    // A second download while ready does nothing.
    EXPECT_TRUE(updater::download_pending_update(app_).ok());
  }
}

TEST_F(UpdateFlowTest, RefusesTamperedForeignAndReplayedPackages) {
  TempFolder work;
  const fs::path package = make_package(work.path(), "good");
  const std::string good = slurp(package);
  std::string tampered = good;
  // Flips some bits of one byte in the middle; the length stays the same, so size alone can't give
  // the change away.
  tampered[tampered.size() / 2] ^= 0x5a;
  // This package has a fully valid signature by our own key. Just the version in its signed
  // comment, 0.0.9 against the offered 0.2.0, shows that it is the wrong one.
  const fs::path old_package = make_package(work.path(), "old");
  struct Case {
    const char* name;
    std::string body;
    std::string signature;
    std::string message;
  };
  // The signatures are made in order, left to right, and each is read into its case before the
  // next call overwrites the .minisig file. The two messages separate the reasons: a signature
  // that doesn't verify, and a good signature whose comment names another version or none.
  const std::vector<Case> cases{
      {"tampered", tampered, keys().sign(package, "ours", "version:0.2.0"), "更新包签名校验失败，已阻止安装"},
      {"another key", good, keys().sign(package, "theirs", "version:0.2.0"), "更新包签名校验失败，已阻止安装"},
      {"replayed older release", slurp(old_package), keys().sign(old_package, "ours", "version:0.0.9"),
       "更新包版本不符，已阻止安装"},
      {"no version in the comment", good, keys().sign(package, "ours", "timestamp:1"), "更新包版本不符，已阻止安装"},
      {"garbage signature", good, "bm90IGEgc2lnbmF0dXJl", "更新包签名校验失败，已阻止安装"},
  };
  for (const Case& c : cases) {
    {
      auto u = state_->update_runtime.lock();
      *u = updater::UpdateRuntime{};
    }
    server_.set("/pkg.tar.gz", {200, c.body, true, "application/octet-stream"});
    offer("0.2.0", "", c.signature);
    // The check accepts each of these offers: the signature is judged once the package has been
    // downloaded, not when the manifest is read.
    ASSERT_EQ(updater::run_update_check(app_, true).status, UpdateStatus::available) << c.name;
    EXPECT_FALSE(updater::download_pending_update(app_).ok()) << c.name;
    const auto s = updater::update_status_snapshot(*app_);
    EXPECT_EQ(s.status, UpdateStatus::error) << c.name;
    EXPECT_EQ(s.error, c.message) << c.name;
    // A refused package must not stay in memory, where a later installation could pick it up.
    EXPECT_FALSE(state_->update_runtime.lock()->downloaded_package.has_value()) << c.name;
  }
}

// The state is built up step by step, and the answers show the order of the tests inside:
// recording and exporting are reported even though the package is still missing, so they are
// looked at before the download.
TEST_F(UpdateFlowTest, InstallationIsRefusedWhileBusy) {
  EXPECT_EQ(updater::install_pending_update(app_), "没有可用更新");
  // An empty release is enough, as the refusals depend on its presence and not on its content.
  state_->update_runtime.lock()->pending_update = updater::PendingRelease{};
  EXPECT_EQ(updater::install_pending_update(app_), "更新还没下载完");
  state_->session.lock()->phase = session::RecPhase::selecting;
  EXPECT_EQ(updater::install_pending_update(app_), "正在录制，录完再更新");
  // Back to idle, so that the recording message can't hide the one about exports.
  state_->session.lock()->phase = session::RecPhase::idle;
  // An entry in the job map is what counts as a running export; no export is started.
  state_->export_jobs.lock()->emplace("job", std::make_shared<std::atomic<bool>>(false));
  EXPECT_EQ(updater::install_pending_update(app_), "正在导出，导出完成后再更新");
}

TEST_F(UpdateFlowTest, SkipStoresTheOfferedVersionOnly) {
  commands::CommandContext ctx{app_, "skip_update", "update"};
  // With no offer there is nothing to skip: the command still answers null, and the settings file
  // isn't even created.
  EXPECT_EQ(updater::skip_update_command(ctx).body, "null");
  EXPECT_FALSE(fs::exists(state_->settings_path));
  offer("0.2.0");
  ASSERT_EQ(updater::run_update_check(app_, true).status, UpdateStatus::available);
  EXPECT_EQ(updater::skip_update_command(ctx).body, "null");
  EXPECT_EQ(state_->user_settings.read()->skipped_version, "0.2.0");
  // Looks in the file as well as in memory, because the skipped version has to outlive the
  // program.
  EXPECT_NE(slurp(state_->settings_path).find("\"skippedVersion\": \"0.2.0\""), std::string::npos);
  // Skipping leaves the present offer standing; it takes effect at the next automatic check.
  EXPECT_EQ(status(), UpdateStatus::available);
  // The next automatic check honours it.
  EXPECT_EQ(updater::run_update_check(app_, false).status, UpdateStatus::up_to_date);
}

// ---- the install tree -------------------------------------------------------

fs::path make_install_tree(const fs::path& root) {
  fs::create_directories(root / "versions" / "0.1.0" / "bin");
  spit(root / "versions" / "0.1.0" / "bin" / "qelvar", "old");
  // The link target is relative and so resolved from the root folder. The tests compare this exact
  // text with read_symlink, so an absolute target would not match.
  fs::create_directory_symlink("versions/0.1.0", root / "current");
  return root;
}

TEST(PackageInstall, UnpacksSwitchesCurrentAndRefusesEscapes) {
  TempFolder work;
  const fs::path prefix = make_install_tree(work / "Ombrel");
  // The path goes through the "current" link, so the prefix is found from the resolved program
  // location and has to be compared in canonical form.
  EXPECT_EQ(updater::install_prefix_of(prefix / "current" / "bin" / "qelvar"), fs::canonical(prefix));
  EXPECT_FALSE(updater::install_prefix_of("/bin/sh").has_value());

  // Escaping entries: nothing on disk changes.
  spit(work / "outside", "x");
  fs::create_directories(work / "evil-tree");
  const std::vector<std::pair<const char*, std::string>> evil{
      {"dotdot", "../outside"},
  };
  // A complete package with one entry too many, named "../outside": unpacked as it is, it would
  // overwrite the file in the folder above.
  const fs::path dotdot = make_package(work.path(), "dotdot", "../outside");
  const fs::path tree = work / "link-tree";
  fs::create_directories(tree / "bin");
  spit(tree / "bin" / "qelvar", "#!/bin/sh\n");
  // Here the entry's name is harmless and its target is the problem: from bin, three steps up lead
  // past the version folder and "versions" to the install root, outside the unpacked tree.
  fs::create_symlink("../../../outside", tree / "bin" / "escape");
  ASSERT_EQ(run("cd " + tree.string() + " && tar czf " + (work / "link.tar.gz").string() + " bin"), 0);
  for (const fs::path& bad : {dotdot, work / "link.tar.gz"}) {
    const auto done = updater::install_package(slurp(bad), "0.2.0", prefix);
    EXPECT_FALSE(done.ok()) << bad;
    EXPECT_FALSE(fs::exists(prefix / "versions" / "0.2.0")) << bad;
    // Unpacking may use a temporary folder beside the final one, and after a refusal neither may
    // remain.
    EXPECT_FALSE(fs::exists(prefix / "versions" / "0.2.0.tmp")) << bad;
    EXPECT_EQ(fs::read_symlink(prefix / "current"), "versions/0.1.0") << bad;
    EXPECT_EQ(slurp(work / "outside"), "x");
  }

  const fs::path good = make_package(work.path(), "good");
  // Uses the same version number as the refused packages, so it also shows that they left nothing
  // behind to block a proper installation.
  ASSERT_TRUE(updater::install_package(slurp(good), "0.2.0", prefix).ok());
  EXPECT_EQ(fs::read_symlink(prefix / "current"), "versions/0.2.0");
  EXPECT_TRUE(fs::is_regular_file(prefix / "current" / "bin" / "qelvar"));
  EXPECT_EQ(fs::file_size(prefix / "current" / "lib" / "data.bin"), 300000u);
  // The old version stays on disk; installing just moves the link.
  EXPECT_TRUE(fs::exists(prefix / "versions" / "0.1.0" / "bin" / "qelvar"));
}

// The test binary itself, copied into an install tree, installs a package and
// must end up running the new version's program.
TEST(PackageInstall, RestartsIntoTheNewVersionAndSaysWhenItMayNotWrite) {
  // The same test body runs in two processes. The parent prepares the files and starts a copy of
  // this binary with the variable set to the work folder; the child finds it set and takes the
  // branch below.
  const char* child = std::getenv("QELVAR_TEST_INSTALL_CHILD");
  if (child) {
    // In the child: an app with a downloaded, signed package.
    TempFolder dir;
    shell::HeadlessShell desktop;
    auto st = std::make_shared<state::AppState>(dir / "settings.json", dir / "data", state::default_settings(),
                                                std::vector<library::RecordingItem>{});
    auto app = std::make_shared<state::App>(st, &desktop);
    const std::string package = slurp(fs::path(child) / "good.tar.gz");
    {
      auto u = st->update_runtime.lock();
      // The downloaded state is written directly, so the child needs neither a server nor a check.
      // The lock is released at the end of the block, before the installation reads the runtime.
      u->pending_update = updater::PendingRelease{};
      u->pending_update->version = "0.2.0";
      u->pending_update->signature = slurp(fs::path(child) / "signature");
      u->downloaded_package = std::vector<std::uint8_t>(package.begin(), package.end());
    }
    // When it succeeds, the process is replaced by the new version and this call doesn't return.
    // The lines after it therefore run just for a refusal, whose message goes to the parent
    // through a file.
    const std::string failure = updater::install_pending_update(app);
    spit(fs::path(child) / "failure", failure);
    // Code 3 tells the parent that the installation was refused. _Exit leaves without running
    // destructors or the test framework's own report, which would set another code.
    std::_Exit(3);
  }

  TempFolder work;
  const fs::path package = make_package(work.path(), "good");
  // Signature and package are handed over as files; the public key goes through the environment,
  // since the child would otherwise make keys of its own.
  spit(work / "signature", keys().sign(package, "ours", "version:0.2.0"));
  fs::permissions(work.path(), fs::perms::all, fs::perm_options::add);
  auto run_child = [&](const fs::path& prefix, const std::string& runner) {
    // Started through the "current" link, as an installed program is, so the same path leads to
    // the new version once the link has moved.
    const fs::path program = prefix / "current" / "bin" / "qelvar";
    // The key file has more than one line, hence the quotes around it. `runner` goes in front of
    // the program and may change the user it runs as; when empty, the program starts directly.
    const std::string command = "cd / && QELVAR_TEST_INSTALL_CHILD=" + work.path().string() +
                                " QELVAR_TEST_MARKER=" + (work / "marker").string() + " QELVAR_TEST_UPDATE_PUBLIC_KEY='" +
                                keys().public_key("ours") + "' " + runner + program.string() +
                                " --gtest_filter=PackageInstall.RestartsIntoTheNewVersionAndSaysWhenItMayNotWrite"
                                " >/dev/null 2>&1";
    return run(command);
  };

  // A tree we may write: installed, and the new program runs in our place.
  const fs::path prefix = work / "Ombrel";
  fs::create_directories(prefix / "versions" / "0.1.0" / "bin");
  // The link /proc/self/exe is followed, so this copies the running test binary itself into the
  // tree.
  fs::copy_file("/proc/self/exe", prefix / "versions" / "0.1.0" / "bin" / "qelvar");
  fs::create_directory_symlink("versions/0.1.0", prefix / "current");
  // Exit code 0 comes from the packaged script, which has taken over the process; a refused
  // installation would give 3.
  const int status = run_child(prefix, "");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << slurp(work / "failure");
  // Started with the arguments the old program had.
  EXPECT_EQ(slurp(work / "marker"), "started " + (prefix / "current" / "bin" / "qelvar").string() +
                                        " --gtest_filter=PackageInstall.RestartsIntoTheNewVersionAndSaysWhenItMayNotWrite\n");
  EXPECT_EQ(fs::read_symlink(prefix / "current"), "versions/0.2.0");

  // A tree owned by someone else: the message says what to do.
  if (::geteuid() == 0) {
    const fs::path locked = work / "Locked";
    fs::create_directories(locked / "versions" / "0.1.0" / "bin");
    fs::copy_file("/proc/self/exe", locked / "versions" / "0.1.0" / "bin" / "qelvar");
    fs::create_directory_symlink("versions/0.1.0", locked / "current");
    // The child runs as a user who doesn't own the file, so the program has to be executable for
    // others.
    fs::permissions(locked / "versions" / "0.1.0" / "bin" / "qelvar", fs::perms::all, fs::perm_options::add);
    // Removes an answer from the first run, so the text read below can only come from this one.
    fs::remove(work / "failure");
    // The child writes its answer into the work folder, which it may.
    fs::permissions(work.path(), fs::perms::all, fs::perm_options::replace);
    // User, group and extra groups are all given up, as write access left through any of them
    // would let the installation succeed.
    const int locked_status = run_child(locked, "setpriv --reuid=65534 --regid=65534 --clear-groups ");
    // Here 3 is the wanted result: the child did start, and the installation returned with a
    // message instead of replacing the process.
    EXPECT_TRUE(WIFEXITED(locked_status) && WEXITSTATUS(locked_status) == 3) << locked_status;
    EXPECT_EQ(slurp(work / "failure"),
              "没有权限替换应用。请把「Ombrel」安装到你有写入权限的文件夹（例如 ~/.local/opt/Ombrel）后再更新");
    // The refusal has to leave the tree as it was: the link still on the old version and no new
    // folder.
    EXPECT_EQ(fs::read_symlink(locked / "current"), "versions/0.1.0");
    EXPECT_FALSE(fs::exists(locked / "versions" / "0.2.0"));
  }
}

}  // namespace
