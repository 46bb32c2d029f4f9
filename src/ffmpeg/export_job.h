#pragma once
// Export jobs: one thread per export, its cancel flag registered in
// AppState::export_jobs from before the thread starts until its checks and
// ffmpeg work are over, and the events the pages follow it by:
//
//   export://progress {jobId, progress, eta, stage}
//   export://done     {jobId, path, size, elapsed}
//   export://error    {jobId, message}
//
// ffmpeg writes "<stem>.part.<ext>" beside the output, which replaces the
// output only once the export has succeeded: a failed or cancelled export
// leaves whatever stood at the output as it was. An output that is its own
// source is refused before ffmpeg runs.
//
// start_export and cancel_export lock export_jobs only for an insertion or a
// lookup and may run on any thread (the commands call them on the main
// thread); the job thread sends every event itself and releases export_jobs
// before it takes the library lock.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "library/export_request.h"
#include "shell/result.h"

namespace state {
class App;
}

namespace ffmpeg {

struct ExportJob {
  std::string id;
  library::ExportRequest request;
  std::optional<std::string> recording_id;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::shared_ptr<state::App> app;
};

// "正在生成 GIF" for a GIF, else "正在导出".
std::string export_stage(const library::ExportRequest& request);

// The progress events of one job: one is sent when the fraction reaches 1 or
// has grown by at least 0.005 since the last one sent; `eta` is the remaining
// time when known and finite, else null. Used on the job's thread only.
class ExportProgress {
 public:
  ExportProgress(std::shared_ptr<state::App> app, std::string job_id, std::string stage);
  void report(double fraction, std::optional<double> remaining);  // emit_export_progress

 private:
  std::shared_ptr<state::App> app_;
  std::string job_id_;
  std::string stage_;
  double last_sent_ = 0;
};

// Registers a new job (a fresh UUID) with a false cancel flag and starts its
// thread; answers the job id. Does no file work: every problem of the export
// itself arrives as export://error. Fails only when no thread can be started
// (the job is unregistered again).
shell::Result<std::string> start_export(const std::shared_ptr<state::App>& app, library::ExportRequest request,
                                        std::optional<std::string> recording_id);

// Sets the flag of a registered job; an unknown or finished id changes nothing.
void cancel_export(const state::App& app, const std::string& job_id);

// The body of an export thread.
void export_worker(ExportJob job);

}  // namespace ffmpeg
