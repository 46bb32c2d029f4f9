/*
 * Chooses the recording folder and turns a template into a file name: placeholders are expanded,
 * the ends trimmed and the result sanitized, with the fallback applied after trimming and again
 * after sanitizing.
 */
#include "library/recording_name.h"

#include "base/file_names.h"
#include "base/utf8.h"
#include "state/settings.h"

namespace library {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Resuming after the inserted text keeps it from being searched again, so the loop would end
  // even if `to` contained `from`.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string format_time(const char* pattern, const std::tm& local) {
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
  return std::string(buffer, n);
}

}  // namespace

std::filesystem::path recording_dir(std::string_view save_dir) {
  if (!save_dir.empty()) return std::filesystem::path(std::string(save_dir));
  return state::default_record_dir();
}

std::string recording_name(std::string_view name_template, const std::tm& local) {
  std::string text(name_template);
  replace_all(text, "{date}", format_time("%Y-%m-%d", local));
  replace_all(text, "{time}", format_time("%H.%M.%S", local));
  replace_all(text, "{datetime}", format_time("%Y%m%d-%H%M%S", local));
  // A view into `text`, which must stay alive and unchanged until the sanitized copy is made.
  std::string_view trimmed = base::trim_unicode_white_space(text);
  if (trimmed.empty()) trimmed = fallback_recording_name;
  std::string name = base::sanitize_file_name(trimmed);
  if (name.empty()) name = fallback_recording_name;
  return name;
}

}  // namespace library
