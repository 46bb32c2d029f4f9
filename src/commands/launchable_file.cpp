/*
 * Reads a file's content type through GIO and tests such a type string against a fixed list of
 * kinds that can run code.
 */
#include "commands/launchable_file.h"

#include <gio/gio.h>

#include <array>

namespace commands {

std::string file_content_type(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GFileInfo* info =
      g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  std::string type;
  if (info) {
    // The string belongs to `info` and may be null, so it is copied before the unref below can
    // free it.
    if (const char* t = g_file_info_get_content_type(info)) type = t;
    g_object_unref(info);
  }
  g_object_unref(file);
  return type;
}

bool is_launchable_content_type(const std::string& content_type) {
  if (content_type.empty()) return false;
  static constexpr std::array<const char*, 16> kinds{
      "application/x-executable",     "application/x-sharedlib",       "application/x-pie-executable",
      "application/x-shellscript",    "text/x-script",                 "application/x-desktop",
      "text/x-python",                "text/x-python3",                "application/x-perl",
      "application/x-ruby",           "application/x-java-archive",    "application/x-ms-dos-executable",
      "application/x-msi",            "application/vnd.appimage",      "application/x-appimage",
      "application/x-object",
  };
  for (const char* kind : kinds) {
    // Subtypes match too, so a type the MIME database derives from a listed kind needs no row
    // here.
    if (g_content_type_is_a(content_type.c_str(), kind)) return true;
  }
  return false;
}

}  // namespace commands
