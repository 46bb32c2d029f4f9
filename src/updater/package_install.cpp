/*
 * Unpacks a tar.gz held in memory into a staging folder, moves it to its version's folder and then
 * repoints the `current` link. Each entry's name and link target is tested before anything is
 * written for it, and a failed unpacking removes the staging folder. The link is touched last, so
 * until then the installed program stays the one that `current` names. A separate lookup derives
 * the install prefix from the path of an executable.
 */
#include "updater/package_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace updater {

namespace fs = std::filesystem;

namespace {

// The two holders free their libarchive handles on each of the many early returns in
// install_package.
struct ArchiveReader {
  archive* a = archive_read_new();
  ~ArchiveReader() { archive_read_free(a); }
};
struct ArchiveWriter {
  archive* a = archive_write_disk_new();
  ~ArchiveWriter() { archive_write_free(a); }
};

// A relative path that stays inside the tree: no root, no "..".
bool inside_tree(const fs::path& p) {
  if (p.empty() || p.is_absolute()) return false;
  // Whole components are compared, so a file called "..notes" passes while "a/../b" does not.
  for (const fs::path& part : p) {
    if (part == "..") return false;
  }
  return true;
}

// Where a symbolic link at `entry` pointing to `target` lands, relative to the
// tree's root; nothing when it leaves the tree.
bool link_stays_inside(const fs::path& entry, const std::string& target) {
  if (target.empty() || target[0] == '/') return false;
  // The target is resolved from the link's own folder. For the entry "bin/x", "../lib/y" lands on
  // "lib/y" and passes, while "../../y" becomes "../y" and is refused.
  fs::path landed = (entry.parent_path() / target).lexically_normal();
  if (landed.empty() || landed == ".") return true;
  return inside_tree(landed);
}

// Keeps the system's wording in the failure, since the installer's caller searches it for texts
// such as "Permission denied".
std::string system_text(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// The error code overload does not report a failed removal, so the caller's own failure is the one
// that gets returned. A path that does not exist is no error.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

}  // namespace

std::optional<fs::path> install_prefix_of(const fs::path& executable) {
  std::error_code ec;
  // Links are resolved first, so a start through `current` still shows the version folder:
  // "/opt/q/current/bin/qelvar" becomes "/opt/q/versions/1.2.0/bin/qelvar", and the answer is
  // "/opt/q".
  const fs::path real = fs::canonical(executable, ec);
  if (ec) return std::nullopt;
  const fs::path bin = real.parent_path();
  const fs::path version_dir = bin.parent_path();
  const fs::path versions = version_dir.parent_path();
  if (bin.filename() != "bin" || versions.filename() != "versions") return std::nullopt;
  return versions.parent_path();
}

shell::Outcome install_package(std::string_view package, const std::string& version, const fs::path& prefix) {
  // The version becomes a folder name, so it must be a single component: "1.2.0" passes, while an
  // empty text, ".." and "a/b" are refused.
  if (!inside_tree(version) || version.find('/') != std::string::npos) return shell::fail("bad version text");
  const fs::path versions = prefix / "versions";
  // Staging sits beside the target so that the later rename stays within one folder; a rename
  // cannot cross file systems.
  const fs::path staging = versions / (version + ".tmp");
  const fs::path target = versions / version;
  std::error_code ec;
  fs::create_directories(versions, ec);
  if (ec) return shell::fail(system_text("cannot create the versions folder", ec.value()));
  // An interrupted earlier run may have left this folder behind. mkdir fails if the name still
  // exists, so unpacking starts in a folder made just now.
  remove_quietly(staging);
  if (::mkdir(staging.c_str(), 0755) != 0) return shell::fail(system_text("cannot create the staging folder", errno));

  ArchiveReader in;
  archive_read_support_filter_gzip(in.a);
  archive_read_support_format_tar(in.a);
  if (archive_read_open_memory(in.a, package.data(), package.size()) != ARCHIVE_OK) {
    remove_quietly(staging);
    return shell::fail(std::string("the package is not a tar.gz archive: ") + archive_error_string(in.a));
  }
  ArchiveWriter out;
  archive_write_disk_set_options(out.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                            ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  archive_entry* entry = nullptr;
  bool has_program = false;
  while (true) {
    const int r = archive_read_next_header(in.a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) {
      const std::string why = archive_error_string(in.a) ? archive_error_string(in.a) : "damaged archive";
      remove_quietly(staging);
      return shell::fail("the package is damaged: " + why);
    }
    const char* raw_name = archive_entry_pathname(entry);
    // Normalising turns "./bin/qelvar" into "bin/qelvar", which the program test below relies on,
    // and lets the entry for the root itself be skipped. A missing name becomes empty and is
    // skipped as well, so `raw_name` is not null further down.
    fs::path name = fs::path(raw_name ? raw_name : "").lexically_normal();
    if (name == "." || name == "./" || name.empty()) continue;
    // The raw name is tested because normalising would hide a "..": "a/../b" would already read
    // "b".
    if (!inside_tree(fs::path(raw_name))) {
      remove_quietly(staging);
      return shell::fail(std::string("the package holds a path outside its tree: ") + raw_name);
    }
    if (const char* link = archive_entry_symlink(entry); link && !link_stays_inside(name, link)) {
      remove_quietly(staging);
      return shell::fail(std::string("the package holds a link out of its tree: ") + raw_name);
    }
    if (const char* hard = archive_entry_hardlink(entry)) {
      if (!inside_tree(fs::path(hard))) {
        remove_quietly(staging);
        return shell::fail(std::string("the package holds a link out of its tree: ") + raw_name);
      }
      archive_entry_set_hardlink(entry, (staging / hard).c_str());
    }
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      remove_quietly(staging);
      return shell::fail(std::string("the package holds a special file: ") + raw_name);
    }
    // Only a regular file counts as the program; a symbolic link of that name does not.
    if (name == fs::path("bin/qelvar") && type == AE_IFREG) has_program = true;
    // The path is rewritten only after the tests, which need the name as the archive gives it.
    // Without the staging prefix the entry would land in the process's working folder.
    archive_entry_set_pathname(entry, (staging / name).c_str());
    if (archive_write_header(out.a, entry) != ARCHIVE_OK) {
      const std::string why = archive_error_string(out.a) ? archive_error_string(out.a) : "cannot write";
      remove_quietly(staging);
      return shell::fail("cannot unpack the package: " + why);
    }
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int data;
    // Each block carries its own offset, so gaps in a sparse file are kept. Only ARCHIVE_EOF ends
    // an entry properly; any other status gives up the whole package.
    while ((data = archive_read_data_block(in.a, &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(out.a, block, size, offset) != ARCHIVE_OK) {
        const std::string why = archive_error_string(out.a) ? archive_error_string(out.a) : "cannot write";
        remove_quietly(staging);
        return shell::fail("cannot unpack the package: " + why);
      }
    }
    if (data != ARCHIVE_EOF) {
      remove_quietly(staging);
      return shell::fail("the package is damaged");
    }
    archive_write_finish_entry(out.a);
  }
  // libarchive puts off some folder times and permissions until the close and applies them by
  // path, so this must come before the rename takes the staging path away.
  archive_write_close(out.a);
  if (!has_program) {
    remove_quietly(staging);
    return shell::fail("the package holds no bin/qelvar");
  }

  // A rename cannot replace a folder that has contents, so an earlier copy of the same version
  // goes first.
  remove_quietly(target);
  if (::rename(staging.c_str(), target.c_str()) != 0) {
    // The cleanup may change errno, so it is saved beforehand.
    const int e = errno;
    remove_quietly(staging);
    return shell::fail(system_text("cannot put the new version in place", e));
  }
  const fs::path link = prefix / "current";
  // symlink cannot overwrite an existing name. Building the link under a second name and renaming
  // it over `current` leaves no moment without a link.
  const fs::path link_tmp = prefix / "current.tmp";
  ::unlink(link_tmp.c_str());
  // The target is relative to the prefix, for example "versions/1.4.0", so the link still holds if
  // the whole prefix is moved. A failure here leaves `current` on the old version.
  if (::symlink(("versions/" + version).c_str(), link_tmp.c_str()) != 0) {
    return shell::fail(system_text("cannot switch to the new version", errno));
  }
  if (::rename(link_tmp.c_str(), link.c_str()) != 0) {
    const int e = errno;
    ::unlink(link_tmp.c_str());
    return shell::fail(system_text("cannot switch to the new version", e));
  }
  return shell::Outcome::success();
}

}  // namespace updater
