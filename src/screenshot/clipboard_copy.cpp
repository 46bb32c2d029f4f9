#include "screenshot/clipboard_copy.h"

#include <chrono>

#include "screenshot/file_errors.h"
#include "screenshot/image_codec.h"
#include "screenshot/png_check.h"
#include "shell/main_thread.h"
#include "shell/shell.h"

namespace screenshot {

namespace {

constexpr std::chrono::seconds image_wait{5};
constexpr std::chrono::seconds text_wait{3};

bool png_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (ext.size() != 4) return false;
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".png";
}

}  // namespace

std::optional<std::string> copy_png_to_clipboard(const state::App& app, std::string png) {
  // The clipboard serves these very bytes: checking their framing is enough,
  // and a fraction of the cost of decoding a large screenshot.
  std::string error;
  if (!check_png(png, &error)) return error;
  shell::Shell* desktop = app.shell();
  if (!desktop) return "复制到剪贴板失败：没有可用的桌面";
  shell::Clipboard* clipboard = &desktop->clipboard();
  // The bytes move into the main-thread task; there they are only handed to
  // the clipboard, which serves them to whoever pastes.
  const std::optional<bool> written = shell::run_on_main_wait_for(
      [clipboard, png = std::move(png)]() mutable { return clipboard->write_png(std::move(png)); }, image_wait);
  if (!written) return "复制超时";
  if (!*written) return "复制到剪贴板失败：剪贴板拒绝了图片";
  return std::nullopt;
}

std::optional<std::string> copy_image_file(const state::App& app, const std::string& path) {
  std::string error;
  std::optional<std::string> bytes = read_file_or_error(path, &error);
  if (!bytes) return error;
  if (png_extension(path)) return copy_png_to_clipboard(app, std::move(*bytes));
  std::optional<DecodedImage> image = decode_image(*bytes, std::nullopt, &error);
  if (!image) return error;
  std::optional<std::string> png = image->encode_png(&error);
  if (!png) return error;
  return copy_png_to_clipboard(app, std::move(*png));
}

std::optional<std::string> copy_text_to_clipboard(const state::App& app, std::string text) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return "没有可用的桌面";
  shell::Clipboard* clipboard = &desktop->clipboard();
  const std::optional<bool> written = shell::run_on_main_wait_for(
      [clipboard, text = std::move(text)]() mutable { return clipboard->write_text(std::move(text)); }, text_wait);
  if (!written) return "timed out waiting on channel";
  if (!*written) return "剪贴板拒绝了文字";
  return std::nullopt;
}

}  // namespace screenshot
