/*
 * Runs an export on its own detached thread and reports it to the pages by events. start_export
 * stores the job's cancel flag in export_jobs, then hands the job to export_worker, which lets
 * export_file do the checks, the probe and the ffmpeg run. The flag is shared between the map and
 * the job, so cancel_export reaches a running export through the map while run_export reads the
 * same flag through the job. Progress travels from the run's callback through ExportProgress,
 * which thins it out. When the work is over the worker drops the map entry and sends one closing
 * event, done or error.
 */
#include "ffmpeg/export_job.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/json_util.h"
#include "base/log.h"
#include "base/uuid.h"
#include "ffmpeg/export_target.h"
#include "ffmpeg/run_export.h"
#include "ffmpeg/run_ffprobe.h"
#include "library/record_export.h"
#include "state/app.h"
#include "state/app_state.h"

namespace ffmpeg {

namespace {

using Clock = std::chrono::steady_clock;

void emit(const state::App& app, std::string_view event, const nlohmann::ordered_json& payload) {
  (void)app.emit_to_windows(event, base::dump_json(payload));
}

// The lock is a temporary that ends with this statement, so export_jobs is free again before
// export_worker goes on to record_export.
void unregister(const state::App& app, const std::string& job_id) { app.state().export_jobs.lock()->erase(job_id); }

// Answers 0 when the metadata cannot be read, so the done event still goes out, with size 0.
std::uint64_t file_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// The checks and the ffmpeg work of one job; the output is in place on success.
shell::Outcome export_file(const ExportJob& job, ExportProgress& progress) {
  const library::ExportRequest& req = job.request;
  if (const auto problem = check_export_paths(req.source, req.output)) return shell::fail(*problem);

  const auto probed = run_ffprobe(req.source, false);
  if (!probed) return shell::Failure{probed.error()};
  // Refuses a clip that is too short before any folder or temporary file is made. The range itself
  // is dropped here, since run_export works it out again.
  if (const auto range = clip_range(req, probed.value()); !range) return shell::Failure{range.error()};

  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(req.output).parent_path();
  // A folder that is already there is no error; ec is set when one cannot be made.
  std::filesystem::create_directories(folder, ec);
  if (ec) return shell::fail(ec.message());
  // ffmpeg with -y would empty the source before reading it.
  if (same_file(req.source, req.output)) return shell::fail("导出文件不能覆盖源文件：" + req.output);

  // Declared before the run so that its destructor removes the temporary file on each failing
  // return below.
  PartFile part;
  const auto part_path = PartFile::reserve(part, req.output);
  if (!part_path) return shell::Failure{part_path.error()};
  const shell::Outcome ran =
      run_export(req, probed.value(), part_path.value(), *job.cancel,
                 [&progress](double fraction, std::optional<double> remaining) { progress.report(fraction, remaining); });
  if (!ran) return ran;
  // Reached only after a successful run, so a failed or cancelled one leaves the old output in
  // place.
  return part.commit();
}

}  // namespace

std::string export_stage(const library::ExportRequest& request) {
  return request.format == "gif" ? "正在生成 GIF" : "正在导出";
}

ExportProgress::ExportProgress(std::shared_ptr<state::App> app, std::string job_id, std::string stage)
    : app_(std::move(app)), job_id_(std::move(job_id)), stage_(std::move(stage)) {}

void ExportProgress::report(double fraction, std::optional<double> remaining) {
  // With 0.500 sent last, 0.503 is dropped and 0.506 goes out. Written as a negation so that a NaN
  // fraction, for which both comparisons are false, is dropped too.
  if (!(fraction >= 1 || fraction - last_sent_ >= 0.005)) return;
  last_sent_ = fraction;
  nlohmann::ordered_json payload;
  payload["jobId"] = job_id_;
  payload["progress"] = fraction;
  payload["eta"] = remaining && std::isfinite(*remaining) ? nlohmann::ordered_json(*remaining) : nullptr;
  payload["stage"] = stage_;
  emit(*app_, "export://progress", payload);
}

void export_worker(ExportJob job) {
  const auto started = Clock::now();
  ExportProgress progress(job.app, job.id, export_stage(job.request));

  const shell::Outcome done = export_file(job, progress);
  // Done on success and failure alike, and before the closing event, so a cancel that comes after
  // that event finds no entry.
  unregister(*job.app, job.id);

  if (!done) {
    nlohmann::ordered_json payload;
    payload["jobId"] = job.id;
    payload["message"] = done.error();
    emit(*job.app, "export://error", payload);
    return;
  }
  const std::uint64_t size = file_size(job.request.output);
  if (job.recording_id) library::record_export(*job.app, *job.recording_id, job.request.output);
  nlohmann::ordered_json payload;
  payload["jobId"] = job.id;
  payload["path"] = job.request.output;
  payload["size"] = size;
  payload["elapsed"] = std::chrono::duration<double>(Clock::now() - started).count();
  emit(*job.app, "export://done", payload);
}

shell::Result<std::string> start_export(const std::shared_ptr<state::App>& app, library::ExportRequest request,
                                        std::optional<std::string> recording_id) {
  ExportJob job{base::new_uuid_v4(), std::move(request), std::move(recording_id),
                std::make_shared<std::atomic<bool>>(false), app};
  // Copied because job is moved into the thread below, while the id is still needed for the catch
  // block and the answer. The flag is registered before the thread starts; otherwise a quick
  // worker could unregister first and the entry would stay behind.
  const std::string id = job.id;
  (*app->state().export_jobs.lock())[id] = job.cancel;
  try {
    // The thread owns the moved job, including its reference to the app, so nothing here has to
    // outlive it or join it.
    std::thread(export_worker, std::move(job)).detach();
  } catch (const std::system_error& e) {
    // The worker never ran, so the entry it would have erased is erased here.
    unregister(*app, id);
    base::log::error("qelvar_lib::ffmpeg", "failed to spawn thread: {}", e.what());
    return shell::fail("无法启动导出");
  }
  return id;
}

void cancel_export(const state::App& app, const std::string& job_id) {
  // The lock is held through the lookup and the store, so the entry cannot be erased between them.
  auto jobs = app.state().export_jobs.lock();
  if (const auto it = jobs->find(job_id); it != jobs->end()) it->second->store(true);
}

}  // namespace ffmpeg
