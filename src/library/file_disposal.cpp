/*
 * Gets files out of the way with the least destructive call first: the trash before unlink, and a
 * rename that reports a taken target. trash_or_delete builds on move_to_trash, while
 * rename_no_replace stands alone and answers with errno values.
 */
#include "library/file_disposal.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace library {

namespace {

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

}  // namespace

bool move_to_trash(const std::filesystem::path& path, std::string* error) {
  std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
  GError* raw = nullptr;
  const bool ok = g_file_trash(file.get(), nullptr, &raw);
  std::unique_ptr<GError, GErrorFree> failure(raw);
  if (!ok && error) *error = failure ? failure->message : "g_file_trash failed";
  return ok;
}

bool trash_or_delete(const std::filesystem::path& path) {
  struct stat st {};
  // lstat does not follow a link, so a link to a regular file fails the S_ISREG test.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (move_to_trash(path)) return true;
  return ::unlink(path.c_str()) == 0;
}

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int code = errno;
  if (code != EINVAL && code != ENOSYS) return code;
  // A file system without the flag: a hard link cannot replace either.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  // Both names exist at this point; when the old one cannot be removed, the new one is withdrawn.
  if (::unlink(from.c_str()) != 0) {
    const int err = errno;
    ::unlink(to.c_str());
    return err;
  }
  return 0;
}

}  // namespace library
