#include "ffmpeg/scratch_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "base/child_process.h"

namespace ffmpeg {

namespace {

// Never destroyed: the exit handler may run after static destructors began.
std::mutex& list_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::set<std::string>& listed() {
  static auto* s = new std::set<std::string>;
  return *s;
}

void remove_all_at_exit() {
  // Whatever ffmpeg writes them ends first (the exit clean-up may not have
  // run yet: handlers run in reverse order of registration).
  base::kill_all_children();
  std::lock_guard lock(list_mutex());
  for (const auto& path : listed()) ::unlink(path.c_str());
  listed().clear();
}

}  // namespace

void keep_scratch_file(const std::string& path) {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(remove_all_at_exit); });
  std::lock_guard lock(list_mutex());
  listed().insert(path);
}

void remove_scratch_file(const std::string& path) {
  std::lock_guard lock(list_mutex());
  ::unlink(path.c_str());
  listed().erase(path);
}

shell::Outcome commit_scratch_file(const std::string& path, const std::string& target) {
  std::lock_guard lock(list_mutex());
  if (!listed().count(path)) return shell::fail(std::strerror(ENOENT));  // removed on the way out
  if (::rename(path.c_str(), target.c_str()) != 0) return shell::fail(std::strerror(errno));
  listed().erase(path);
  return shell::Outcome::success();
}

}  // namespace ffmpeg
