#include "library/finalize_raw_recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/child_process.h"
#include "base/file_names.h"
#include "base/json_util.h"
#include "base/log.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "ffmpeg/find_tool.h"
#include "ffmpeg/run_ffmpeg.h"
#include "ffmpeg/run_ffprobe.h"
#include "library/file_disposal.h"
#include "library/finalize_args.h"
#include "library/gif_export.h"
#include "library/library_list.h"
#include "library/recording_name.h"
#include "state/app.h"
#include "state/app_state.h"

namespace library {

namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path& p) { return base::replace_invalid_utf8(p.string()); }

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::uint64_t length_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool is_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Creates the folder with its parents; the system's reason on failure.
std::optional<std::string> make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec && !fs::is_directory(folder)) return ec.message();
  return std::nullopt;
}

// The thumbnail, never fatal: the tool run directly, its outcome not looked at.
void cut_thumbnail(const fs::path& thumbs, const std::string& id, double duration, const fs::path& mp4) {
  if (make_folder(thumbs)) return;
  std::vector<std::string> argv{ffmpeg::find_tool("ffmpeg")};
  const auto args = thumbnail_arguments(thumbnail_seek_text(duration), mp4.string(), (thumbs / (id + ".jpg")).string());
  argv.insert(argv.end(), args.begin(), args.end());
  (void)base::run_process(argv);
}

// A GIF that could not be made leaves the MP4 in `masters`, where no page
// would find it: it moves beside the recordings under a free name. Answers
// where the MP4 is afterwards (still `masters` when it could not move).
fs::path bring_master_out(const fs::path& master, const fs::path& folder, const std::string& name) {
  const auto target = base::reserve_output_path(folder, name, "mp4");
  if (!target) return master;
  if (::rename(master.c_str(), target->c_str()) == 0) return *target;
  std::error_code ec;
  if (errno == EXDEV && fs::copy_file(master, *target, fs::copy_options::overwrite_existing, ec)) {
    ::unlink(master.c_str());
    return *target;
  }
  ::unlink(target->c_str());
  return master;
}

// The session's form of an error report: one error line and rec://error.
void report_error(const state::App& app, std::string_view code, const std::string& message) {
  base::log::error("qelvar_lib::session", "录制错误 [{}] {}", code, message);
  nlohmann::ordered_json payload{{"code", code}, {"message", message}};
  app.emit_to_windows("rec://error", base::dump_json(payload));
}

}  // namespace

bool emit_finalizing(const state::App& app) { return app.emit_to_windows("rec://finalizing", "\"正在生成 GIF…\""); }

shell::Result<RecordingItem> finalize_raw_recording(const std::shared_ptr<state::App>& app, const std::string& raw_path,
                                                    std::uint32_t width, std::uint32_t height, double duration,
                                                    std::uint32_t fps, const std::string& video_codec,
                                                    const std::optional<session::SessionRecord>& record) {
  state::AppState& state = app->state();
  const state::Settings settings = [&] {
    auto locked = state.user_settings.read();
    return state::clone_settings(*locked);
  }();
  const std::string format = record ? record->request.format : "mp4";
  const std::string id = record ? record->recording_id : base::new_uuid_v4();
  const bool gif = format == "gif";

  const std::string name = recording_name(settings.file_name_template, local_now());
  const fs::path folder = recording_dir(settings.save_dir);
  if (const auto error = make_folder(folder))
    return shell::fail(fmt::format("无法创建保存目录 {}：{}", text_of(folder), *error));
  const fs::path mp4_folder = gif ? state.data_dir / "masters" : folder;
  if (const auto error = make_folder(mp4_folder)) return shell::fail(*error);

  // Reserved on disk, so a finishing running at the same moment picks
  // another name.
  std::string reserve_error;
  const auto reserved = base::reserve_output_path(mp4_folder, name, "mp4", &reserve_error);
  if (!reserved) return shell::fail(reserve_error);
  const fs::path mp4 = *reserved;

  const auto raw = ffmpeg::run_ffprobe(raw_path, true);
  if (!raw) {
    ::unlink(mp4.c_str());
    return shell::fail(raw.error());
  }
  std::vector<std::uint32_t> audio;
  for (const ffmpeg::AudioStreamInfo& stream : raw.value().audio)
    if (stream.frames > 0) audio.push_back(stream.index);

  const std::atomic<bool> never_cancelled{false};
  const shell::Outcome remuxed = ffmpeg::run_ffmpeg(remux_arguments(raw_path, audio, video_codec, mp4.string()),
                                                    duration, never_cancelled, [](double, std::optional<double>) {});
  if (!remuxed) {
    // The raw movie stays for recovery; a half-written MP4 helps nobody.
    ::unlink(mp4.c_str());
    return shell::fail(remuxed.error());
  }
  // The thumbnail is cut while the MP4 is probed: neither needs the other.
  const fs::path thumbs = state.data_dir / "thumbs";
  const fs::path thumb = thumbs / (id + ".jpg");
  ffmpeg::MediaInfo finished;
  {
    std::jthread thumbnail([&] { cut_thumbnail(thumbs, id, duration, mp4); });
    const auto probed = ffmpeg::run_ffprobe(mp4.string(), false);
    if (probed) finished = probed.value();
  }

  fs::path path = mp4;
  fs::path output = mp4;
  if (gif) {
    std::string error;
    const auto gif_path = base::reserve_output_path(folder, name, "gif", &error);
    if (gif_path) {
      const ExportRequest req = gif_request(mp4.string(), gif_path->string(), duration, width, settings.gif_width,
                                            settings.gif_fps, settings.gif_quality);
      emit_finalizing(*app);
      const shell::Outcome made = make_gif(req);
      if (made) {
        output = *gif_path;
      } else {
        ::unlink(gif_path->c_str());
        error = made.error();
      }
    }
    if (output == mp4) {
      // The recording is kept as its MP4; the GIF failure is told once.
      path = output = bring_master_out(mp4, folder, name);
      report_error(*app, "finalize_failed", fmt::format("生成 GIF 失败：{}", error));
    }
  }

  RecordingItem item;
  item.id = id;
  item.name = name;
  item.path = text_of(path);
  item.output = text_of(output);
  item.created_at = now_ms();
  item.duration = finished.duration > 0 ? finished.duration : duration;
  item.width = finished.width != 0 ? finished.width : width;
  item.height = finished.height != 0 ? finished.height : height;
  item.fps = fps;
  item.codec = video_codec;
  item.size = length_of(output);
  item.thumb = is_file(thumb) ? text_of(thumb) : std::string();
  item.has_audio = !finished.audio.empty();
  {
    auto library = state.recordings.lock();
    put_recording_first(*library, item);
  }
  app->refresh_asset_scope();  // the pages may load the new movie and its thumbnail
  // The raw movie goes once the recording is listed and saved: an
  // interruption before this line leaves it for recovery, never a finished
  // file that no list names.
  ::unlink(raw_path.c_str());
  return item;
}

}  // namespace library
