/*
 * Turns start at login on or off by writing or removing a desktop entry in the autostart folder.
 * The text is built with the program's path quoted for the Exec key, written to a temporary file
 * and then renamed into place, so a failed write leaves an existing entry as it was.
 */
#include "shell/login_item.h"

#include <cstdlib>
#include <fstream>

namespace shell {

namespace {

// A value of the Exec key: quoted, with the characters the desktop entry
// format reserves inside quotes escaped.
std::string exec_argument(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  // For /opt/a$b the first pass gives "/opt/a\$b" and this one "/opt/a\\$b"; a backslash in the
  // path ends up as four.
  std::string doubled;  // a backslash in a string value is itself escaped
  for (char c : out) {
    doubled += c;
    if (c == '\\') doubled += '\\';
  }
  return doubled;
}

}  // namespace

std::filesystem::path autostart_dir() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative path is ignored, as the XDG base directory rules ask.
  if (config && config[0] == '/') return std::filesystem::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && home[0] == '/' ? home : "/tmp") / ".config" / "autostart";
}

std::string login_item_entry(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Ombrel\n"
         "Comment=录屏与截图\n"
         "Exec=" + exec_argument(program) + " --autostart\n"
         "Icon=qelvar\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Outcome set_login_item(const std::filesystem::path& dir, const std::string& app_id, const std::string& program,
                       bool enabled) {
  const std::filesystem::path entry = dir / (app_id + ".desktop");
  std::error_code ec;
  if (!enabled) {
    // Removing an entry that does not exist sets no error, so disabling twice succeeds.
    std::filesystem::remove(entry, ec);
    if (ec) return fail(ec.message());
    return Outcome::success();
  }
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  // In the same folder, so the rename stays on one file system and replaces the entry in one step.
  const std::filesystem::path temporary = dir / (app_id + ".desktop.tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << login_item_entry(program);
    // The flush brings out write errors before the rename, and also fails if the file could not be
    // opened.
    if (!out.flush()) return fail("无法写入自启动项");
  }
  std::filesystem::rename(temporary, entry, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return fail("无法写入自启动项");
  }
  return Outcome::success();
}

}  // namespace shell
