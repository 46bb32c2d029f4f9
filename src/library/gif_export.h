#pragma once
// The GIF of a finished recording, made as an export job makes its file but
// without a job: no progress, no cancel, no events. Runs on the caller's
// thread and waits for ffmpeg.
#include "library/export_request.h"
#include "shell/result.h"

namespace library {

// The source must exist ("源文件不存在：{}"), is probed, the clip must last
// 0.05 s or more ("片段太短"), the output's folder is created and the GIF
// arguments run through the ffmpeg runner. The caller removes the output on
// failure.
shell::Outcome make_gif(const ExportRequest& req);

}  // namespace library
