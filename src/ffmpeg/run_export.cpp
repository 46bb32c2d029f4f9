/*
 * Carries out the passes of an export plan one after another and joins their progress into one
 * fraction from 0 to 1. run_export checks the clip, makes a palette file for a GIF, builds the
 * plan and hands it to run_export_plan. The palette file belongs to run_export, so it lasts
 * through both GIF passes and is removed on return.
 */
#include "ffmpeg/run_export.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ffmpeg/scratch_files.h"

namespace ffmpeg {

namespace {

// A new empty file in the temporary folder for a GIF's palette, removed
// when this goes (or at exit).
class PaletteFile {
 public:
  static shell::Result<std::string> make(PaletteFile& owner) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    std::string pattern = (folder / "qelvar-palette-XXXXXX.png").string();
    // The 4 is the length of ".png", which stays behind the six replaced letters. The name made is
    // written back into pattern, so the path may be taken only after this call.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) return shell::fail(std::strerror(errno));
    ::close(fd);
    owner.path_ = pattern;
    keep_scratch_file(pattern);
    return pattern;
  }
  PaletteFile() = default;
  ~PaletteFile() {
    if (!path_.empty()) remove_scratch_file(path_);
  }
  PaletteFile(const PaletteFile&) = delete;
  PaletteFile& operator=(const PaletteFile&) = delete;

 private:
  std::string path_;
};

}  // namespace

shell::Outcome run_export_plan(const ExportPlan& plan, const std::atomic<bool>& cancel,
                               const ProgressCallback& progress) {
  const std::size_t passes = plan.passes.size();
  for (std::size_t i = 0; i < passes; ++i) {
    const bool last = i + 1 == passes;
    // A single pass covers the whole range. With a share of 0.45 the first of two covers 0 to 0.45
    // and the second 0.45 to 1, so half of the second is reported as 0.45 + 0.55 × 0.5 = 0.725.
    double from = 0, span = 1;
    if (passes > 1) {
      from = i == 0 ? 0 : plan.first_pass_share;
      span = i == 0 ? plan.first_pass_share : 1 - plan.first_pass_share;
    }
    ProgressCallback scaled;
    if (progress) {
      scaled = [&, from, span, last](double fraction, std::optional<double> remaining) {
        // Before the last pass the rest is guessed from this pass's pace.
        if (!last && remaining) {
          // At fraction 0.5 with 10 s left, the whole pass is taken as 10 / 0.5 = 20 s. With a
          // span of 0.45 the other pass adds 20 × 0.55 / 0.45, about 24.4 s, so 34.4 s are
          // reported. At fraction 1 the division has no meaning and the time is left unknown.
          if (fraction < 1)
            remaining = *remaining + *remaining / (1 - fraction) * (1 - span) / span;
          else
            remaining.reset();
        }
        progress(from + span * fraction, remaining);
      };
    }
    // Only the first pass can be followed by its input position; later ones use the plain form.
    const shell::Outcome out = i == 0 && plan.first_pass_input
                                   ? run_ffmpeg(plan.passes[i], plan.clip, cancel, scaled, *plan.first_pass_input)
                                   : run_ffmpeg(plan.passes[i], plan.clip, cancel, scaled);
    // A failed or cancelled pass ends the plan, since the next one may need its file.
    if (!out) return out;
  }
  return shell::Outcome::success();
}

shell::Outcome run_export(const library::ExportRequest& request, const MediaInfo& source, const std::string& output,
                          const std::atomic<bool>& cancel, const ProgressCallback& progress) {
  // Tested first so that a clip that is too short makes no palette file.
  if (const auto range = clip_range(request, source); !range) return shell::Failure{range.error()};
  // Stays empty for other formats, and its destructor then does nothing.
  PaletteFile palette;
  std::string palette_path;
  if (request.format == "gif") {
    auto made = PaletteFile::make(palette);
    if (!made) return shell::Failure{made.error()};
    palette_path = made.value();
  }
  const auto plan = export_args(request, source, output, palette_path);
  if (!plan) return shell::Failure{plan.error()};
  return run_export_plan(plan.value(), cancel, progress);
}

}  // namespace ffmpeg
