/*
 * Takes an offered release from download to restart. begin_download claims the pending release,
 * transfer_release fetches and verifies it and keeps the bytes in `update_runtime`, and
 * install_pending_update verifies those bytes again, unpacks them and starts the new program. The
 * status in the shared state follows each step, and a failure is stored there as a message for the
 * user. The restart goes through a replaceable handler guarded by its own mutex, or by exec when
 * none is set.
 */
#include "updater/update_download.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "base/json_util.h"
#include "base/log.h"
#include "config/app_config.h"
#include "state/app.h"
#include "state/app_state.h"
#include "updater/http_fetch.h"
#include "updater/minisign.h"
#include "updater/package_install.h"
#include "updater/semantic_version.h"
#include "updater/update_check.h"
#include "updater/update_state.h"

namespace updater {

namespace {

constexpr const char* log_target = "qelvar_lib::updater";

std::mutex& restart_mutex() {
  // Neither this mutex nor the handler below is ever freed, so both can still be used while the
  // process is shutting down.
  static auto* m = new std::mutex();
  return *m;
}
RestartHandler& restart_handler() {
  static auto* h = new RestartHandler();
  return *h;
}

// The new program starts with the arguments this one was started with.
std::vector<std::string> own_arguments() {
  std::vector<std::string> args;
  // The kernel separates the arguments with NUL bytes, so spaces and empty arguments survive. The
  // first one is the old program's name and is dropped; exec_program puts the new path in its
  // place.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  if (!args.empty()) args.erase(args.begin());
  return args;
}

void exec_program(const std::string& program) {
  std::vector<std::string> args = own_arguments();
  // argv only borrows pointers, so `program` and `args` must stay unchanged until execv. execv
  // also needs the closing null.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  // execv returns only on failure. _Exit then ends the process without running destructors or exit
  // handlers.
  base::log::error(log_target, "无法启动新版本: {}", std::strerror(errno));
  std::_Exit(1);
}

std::string installed_message(const std::string& text) {
  // These are the system's own words, passed through by install_package. They become advice on
  // where to install, since trying again in the same folder would fail the same way.
  if (text.find("Permission denied") != std::string::npos || text.find("Read-only") != std::string::npos ||
      text.find("read-only") != std::string::npos) {
    return "没有权限替换应用。请把「Ombrel」安装到你有写入权限的文件夹（例如 ~/.local/opt/Ombrel）后再更新";
  }
  return "安装更新失败：" + text;
}

}  // namespace

// Replaces the handler for later installs; an empty one brings back the direct exec.
void set_restart_handler(RestartHandler handler) {
  std::lock_guard lock(restart_mutex());
  restart_handler() = std::move(handler);
}

shell::Outcome verify_package(const std::string& package, const std::string& signature, const std::string& version) {
  // QELVAR_TEST_UPDATE_PUBLIC_KEY is for tests only: packages they sign with
  // a key of their own.
  const char* test_key = std::getenv("QELVAR_TEST_UPDATE_PUBLIC_KEY");
  const auto key = parse_minisign_public_key(test_key && *test_key ? std::string_view(test_key)
                                                                   : config::updater_public_key);
  if (!key) return shell::fail("the built-in signature key is unreadable");
  auto trusted = verify_minisign(package, signature, *key);
  if (!trusted) return shell::fail(trusted.error());
  // The signed comment names the version the package holds, so an old,
  // validly signed package cannot be passed off as the offered release.
  const std::string& comment = trusted.value();
  const std::string wanted = "version:" + version;
  bool names_it = false;
  // The version must stand as a whole word. For 1.2.0, "version:1.2.0" matches, but
  // "version:1.2.0-rc" and "minversion:1.2.0" do not. The search goes on after a partial hit
  // because an exact one may follow.
  for (std::size_t at = comment.find(wanted); at != std::string::npos; at = comment.find(wanted, at + 1)) {
    const std::size_t end = at + wanted.size();
    const bool starts = at == 0 || comment[at - 1] == ' ' || comment[at - 1] == '\t';
    const bool ends = end == comment.size() || comment[end] == ' ' || comment[end] == '\t';
    if (starts && ends) names_it = true;
  }
  const auto offered = parse_semantic_version(version);
  const auto running = parse_semantic_version(running_version());
  // The order is tested again here, not just at the check, so a package that is equal to or older
  // than the running program is refused both after the download and before the install.
  if (!names_it || !offered || !running || compare_versions(*offered, *running) <= 0) {
    // Two callers compare against this exact text to show it unchanged, so it must be edited in
    // all three places together.
    return shell::fail("更新包版本不符，已阻止安装");
  }
  return shell::Outcome::success();
}

// An empty result always means that no transfer should start, and `refusal`, if given, says why:
// success when a download is running or ready, a failure when nothing is pending.
std::optional<PendingRelease> begin_download(const std::shared_ptr<state::App>& app, shell::Outcome* refusal) {
  state::AppState& st = app->state();
  PendingRelease release;
  {
    auto u = st.update_runtime.lock();
    if (u->status == UpdateStatus::downloading || u->status == UpdateStatus::ready) {
      if (refusal) *refusal = shell::Outcome::success();
      return std::nullopt;
    }
    if (!u->pending_update) {
      if (refusal) *refusal = shell::fail("没有可用更新");
      return std::nullopt;
    }
    // The transfer works on a copy, so a later check may replace the pending release without
    // disturbing it.
    release = *u->pending_update;
    u->progress = 0;
  }
  set_update_status(*app, UpdateStatus::downloading, std::nullopt);
  return release;
}

shell::Outcome download_pending_update(const std::shared_ptr<state::App>& app) {
  shell::Outcome refusal;
  std::optional<PendingRelease> release = begin_download(app, &refusal);
  if (!release) return refusal;
  return transfer_release(app, *release);
}

shell::Outcome transfer_release(const std::shared_ptr<state::App>& app, const PendingRelease& release) {
  state::AppState& st = app->state();
  std::uint64_t received = 0;
  double reported = 0;
  FetchOptions options;
  options.accept = "application/octet-stream";
  options.max_bytes = max_package_bytes;
  options.low_speed_bytes = stall_bytes_per_second;
  options.low_speed_seconds = stall_seconds;
  options.on_chunk = [&](std::size_t chunk, std::uint64_t announced) {
    received += chunk;
    // With no announced size there is no fraction to compute, so progress stays at 0 until the
    // package is complete.
    if (announced == 0) return;
    const double fraction = static_cast<double>(received) / static_cast<double>(announced);
    // Limits the events to steps of more than one percent: after 0.10, a fraction of 0.105 is
    // passed over and 0.112 is sent. The cap at 1.0 covers a body larger than announced.
    if (fraction - reported > 0.01) {
      reported = std::min(fraction, 1.0);
      st.update_runtime.lock()->progress = reported;
      (void)app->emit_to_windows("update://progress", base::dump_json(nlohmann::json(reported)));
    }
  };
  FetchResult r = http_get(release.package_url, options);
  std::string failure;
  // The first failure decides: transport, then status, then signature and version. The package is
  // not stored unless all three pass.
  if (!r.ok) failure = r.error;
  else if (r.status < 200 || r.status > 299) failure = "the package download answered with status " + std::to_string(r.status);
  else if (auto verified = verify_package(r.body, release.signature, release.version); !verified) {
    failure = verified.error();
  }
  if (!failure.empty()) {
    base::log::warn(log_target, "下载更新失败: {}", failure);
    // The version message is already written for the user; other texts are translated. The state
    // gets the message, while the caller gets the raw failure.
    const std::string message =
        failure == "更新包版本不符，已阻止安装" ? failure : describe_update_error(failure);
    set_update_status(*app, UpdateStatus::error, message);
    return shell::fail(failure);
  }
  {
    auto u = st.update_runtime.lock();
    u->downloaded_package = std::vector<std::uint8_t>(r.body.begin(), r.body.end());
    u->progress = 1;
  }
  // The status changes only after the bytes are stored, so whoever sees `ready` also finds the
  // package.
  set_update_status(*app, UpdateStatus::ready, std::nullopt);
  prompt_update_once(*app);
  return shell::Outcome::success();
}

std::string install_pending_update(const std::shared_ptr<state::App>& app) {
  // The refusals up to the missing package return before the status is touched, so the update can
  // still be installed later.
  if (recording_active(*app)) return "正在录制，录完再更新";
  if (!app->state().export_jobs.lock()->empty()) return "正在导出，导出完成后再更新";
  std::optional<PendingRelease> release;
  std::optional<std::vector<std::uint8_t>> package;
  {
    auto u = app->state().update_runtime.lock();
    // Release and package are copied under one lock, so they come from the same moment, and the
    // long work below runs without it.
    release = u->pending_update;
    package = u->downloaded_package;
  }
  if (!release) return "没有可用更新";
  if (!package) return "更新还没下载完";
  set_update_status(*app, UpdateStatus::installing, std::nullopt);

  const std::string bytes(package->begin(), package->end());
  std::string failure;
  std::optional<std::filesystem::path> prefix;
  if (auto verified = verify_package(bytes, release->signature, release->version); !verified) {
    failure = verified.error();
  } else {
    std::error_code ec;
    // This link names the running executable itself, however it was started. If it cannot be read
    // or lies outside a versions folder, there is no prefix and nothing is unpacked.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    prefix = ec ? std::nullopt : install_prefix_of(self);
    if (!prefix) {
      failure = "Ombrel 不在可自动更新的安装位置（<目录>/versions/<版本>/bin/qelvar）";
    } else if (auto installed = install_package(bytes, release->version, *prefix); !installed) {
      failure = installed.error();
    }
  }
  if (!failure.empty()) {
    // The order matters: the version message is shown as it is, signature failures get their fixed
    // text, and the rest is taken as an installation failure, where missing permissions are
    // recognised.
    const std::string message = failure == "更新包版本不符，已阻止安装"               ? failure
                                : failure.find("signature") != std::string::npos ? describe_update_error(failure)
                                                                                  : installed_message(failure);
    base::log::warn(log_target, "安装更新失败: {}", failure);
    set_update_status(*app, UpdateStatus::error, message);
    return message;
  }
  base::log::info(log_target, "已安装 {}，正在重新启动", release->version);
  // The path goes through `current`, which now points to the version just installed.
  const std::string program = (*prefix / "current" / "bin" / "qelvar").string();
  RestartHandler handler;
  {
    std::lock_guard lock(restart_mutex());
    // The handler is copied out and called after the mutex is released, so it may itself call
    // set_restart_handler without a deadlock.
    handler = restart_handler();
  }
  if (handler) {
    handler(program);
    return {};
  }
  // This call does not come back: the process either becomes the new program or exits.
  exec_program(program);
  return {};
}

}  // namespace updater
