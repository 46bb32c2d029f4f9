/*
 * Carries out an update check from the request to the recorded result. The manifest comes from the
 * first endpoint that gives a success status; its version is compared with the running one, and
 * then the mandatory, roll-out and skip rules decide whether it is offered. An offer is written to
 * the shared `update_runtime` under its lock before the status changes, and after that a window, a
 * background download or a prompt may follow. Settings are copied out beforehand, so no lock is
 * held during the network request.
 */
#include "updater/update_check.h"

#include <chrono>
#include <fmt/format.h>

#include "base/log.h"
#include "base/task_pool.h"
#include "state/app.h"
#include "state/app_state.h"
#include "ui/update_window.h"
#include "updater/http_fetch.h"
#include "updater/semantic_version.h"
#include "updater/update_download.h"
#include "updater/update_endpoints.h"
#include "updater/update_manifest.h"

namespace updater {

namespace {

constexpr const char* log_target = "qelvar_lib::updater";
// One mebibyte, 1,048,576 bytes, is the limit handed to the fetch for a manifest.
constexpr std::uint64_t max_manifest_bytes = 1 << 20;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool is_web_address(const std::string& url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

// fetch_manifest fills one of the three members per call. It sets `nothing` for a 204 status
// alone; the version comparison happens later, in run_update_check.
struct Fetched {
  bool nothing = false;  // 204, or not newer than what runs
  std::optional<UpdateManifest> manifest;
  std::string error;
};

// Tries the endpoints in order; the first that answers with a success status
// decides.
Fetched fetch_manifest(const std::vector<std::string>& endpoints) {
  Fetched out;
  if (endpoints.empty()) {
    out.error = "no usable update endpoint";
    return out;
  }
  // Each failing endpoint overwrites this, so when none succeeds the report speaks of the last one
  // tried.
  std::string last_error = "no update endpoint answered";
  for (const std::string& url : endpoints) {
    FetchOptions options;
    options.timeout_seconds = 30;
    options.connect_timeout_seconds = 30;
    options.max_bytes = max_manifest_bytes;
    options.accept = "application/json";
    FetchResult r = http_get(url, options);
    if (!r.ok) {
      last_error = r.error;
      continue;
    }
    if (r.status == 204) {
      out.nothing = true;
      return out;
    }
    if (r.status < 200 || r.status > 299) {
      last_error = fmt::format("the update server answered with status {}", r.status);
      continue;
    }
    // A success status ends the search even when its body cannot be parsed: the parse error is the
    // result, and later endpoints are not asked.
    auto manifest = parse_update_manifest(r.body, platform_target());
    if (!manifest) {
      out.error = manifest.error();
      return out;
    }
    out.manifest = std::move(manifest).value();
    return out;
  }
  out.error = last_error;
  return out;
}

}  // namespace

std::string describe_update_error(std::string_view text) {
  // The signature test comes first, so a text that also holds a network word is still reported as
  // a signature failure. The matching is case-sensitive and depends on the wording of the failure
  // texts, such as "signature key id does not match".
  if (text.find("signature") != std::string_view::npos) return "更新包签名校验失败，已阻止安装";
  for (const char* network : {"timed out", "timeout", "connect", "dns"}) {
    if (text.find(network) != std::string_view::npos) return "无法连接更新服务器，请检查网络";
  }
  return fmt::format("检查更新失败：{}", text);
}

void prompt_update_once(const state::App& app) {
  if (recording_active(app)) return;
  std::string version;
  {
    // The test and the note of the prompted version share one lock, so two threads cannot both
    // prompt for the same version. The block ends before the window opens, so the lock is not held
    // meanwhile.
    auto u = app.state().update_runtime.lock();
    if (!u->info || (u->last_prompted_version && *u->last_prompted_version == u->info->version)) return;
    version = u->info->version;
    u->last_prompted_version = version;
  }
  base::log::info(log_target, "提示用户更新到 {}", version);
  ui::open_update_window(app);
}

UpdateState run_update_check(const std::shared_ptr<state::App>& app, bool manual) {
  if (!update_endpoints_configured()) {
    set_update_status(*app, UpdateStatus::error, std::string("还没有配置更新服务器"));
    return update_status_snapshot(*app);
  }
  // When begin_check declines, nothing is fetched and the caller gets the state as it stands.
  if (!begin_check(*app, manual)) return update_status_snapshot(*app);

  std::string channel, device_id, skipped;
  bool auto_download;
  {
    auto s = app->state().user_settings.read();
    channel = s->update_channel;
    device_id = s->device_id;
    skipped = s->skipped_version;
    auto_download = s->auto_download_update;
  }
  std::vector<std::string> endpoints;
  // Addresses of other schemes are dropped. If none is left, fetch_manifest answers with an error
  // instead of making a request.
  for (std::string& e : default_update_endpoints(channel)) {
    if (is_web_address(e)) endpoints.push_back(std::move(e));
  }
  const Fetched fetched = fetch_manifest(endpoints);
  const std::int64_t checked_at = now_ms();
  state::AppState& st = app->state();

  const std::string running = running_version();
  const auto running_semver = parse_semantic_version(running);
  // Withdraws any earlier offer together with its downloaded package, so a later install finds
  // nothing pending.
  auto nothing_new = [&] {
    {
      auto u = st.update_runtime.lock();
      u->last_check = checked_at;
      u->info.reset();
      u->pending_update.reset();
      u->downloaded_package.reset();
    }
    set_update_status(*app, UpdateStatus::up_to_date, std::nullopt);
    return update_status_snapshot(*app);
  };
  // Unlike nothing_new, this leaves an earlier offer and package in place and changes just the
  // time and the status.
  auto not_for_us = [&] {
    st.update_runtime.lock()->last_check = checked_at;
    set_update_status(*app, UpdateStatus::up_to_date, std::nullopt);
    return update_status_snapshot(*app);
  };

  // A failed check records its time and the error but does not clear an earlier offer.
  if (!fetched.nothing && !fetched.manifest) {
    base::log::warn(log_target, "检查更新失败: {}", fetched.error);
    st.update_runtime.lock()->last_check = checked_at;
    set_update_status(*app, UpdateStatus::error, describe_update_error(fetched.error));
    return update_status_snapshot(*app);
  }
  if (fetched.nothing) return nothing_new();

  const UpdateManifest& m = *fetched.manifest;
  const auto remote = parse_semantic_version(m.version);
  if (!remote) {
    base::log::warn(log_target, "检查更新失败: {}", "the release version is not a semantic version");
    st.update_runtime.lock()->last_check = checked_at;
    set_update_status(*app, UpdateStatus::error, describe_update_error("the release version is not a semantic version"));
    return update_status_snapshot(*app);
  }
  // Only a newer release counts; downgrades are never offered.
  if (!running_semver || compare_versions(*remote, *running_semver) <= 0) return nothing_new();

  bool mandatory = m.mandatory.value_or(false);
  // Running 1.2.0 with a minimum of 1.3.0 makes the release mandatory; running 1.3.0 itself does
  // not. A minimum that cannot be parsed leaves it optional.
  if (!mandatory && m.min_version) {
    const auto minimum = parse_semantic_version(*m.min_version);
    if (minimum && running_semver && compare_versions(*running_semver, *minimum) < 0) mandatory = true;
  }
  // A manual check or a mandatory release passes over both rules. Otherwise a bucket equal to the
  // roll-out value is already out: with a value of 25, bucket 24 gets the offer and 25 does not.
  if (!manual && !mandatory) {
    if (m.rollout && rollout_bucket(device_id, m.version) >= *m.rollout) return not_for_us();
    if (m.version == skipped) return not_for_us();
  }

  UpdateInfo info;
  info.version = m.version;
  info.current_version = running;
  info.notes = m.notes_zh ? *m.notes_zh : m.notes;
  if (m.pub_date) info.date = format_publication_time(*m.pub_date);
  info.mandatory = mandatory;

  PendingRelease release;
  release.package_url = m.url;
  release.signature = m.signature;
  release.current_version = running;
  release.version = m.version;
  release.body = info.notes;
  release.pub_date = m.pub_date;
  release.raw_manifest = m.raw;
  {
    // The whole offer changes under one lock, so a reader never sees the new version beside the
    // old release. A package downloaded earlier is dropped because it may belong to another
    // version.
    auto u = st.update_runtime.lock();
    u->last_check = checked_at;
    u->info = info;
    u->pending_update = std::move(release);
    u->downloaded_package.reset();
    u->progress = 0;
  }
  set_update_status(*app, UpdateStatus::available, std::nullopt);

  // Opens the window directly, without the recording and once-per-version tests of
  // prompt_update_once.
  if (mandatory) ui::open_update_window(*app);
  if (mandatory || auto_download) {
    // The download is claimed here, before the task is queued; if begin_download declines, nothing
    // is posted. The task owns its copy of the release and keeps the app alive until it ends.
    if (std::optional<PendingRelease> fetch = begin_download(app, nullptr)) {
      base::blocking_pool().post([app, fetch = std::move(*fetch)] { (void)transfer_release(app, fetch); });
    }
  } else if (!manual) {
    // With automatic download on, the prompt comes from transfer_release once the package is
    // ready. A manual check does not prompt.
    prompt_update_once(*app);
  }
  return update_status_snapshot(*app);
}

}  // namespace updater
