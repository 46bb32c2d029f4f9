// The sink behind base/log.h: one mutex, and one write(2) per output per line,
// so lines from different threads never mix.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <system_error>

#include "base/log.h"
#include "base/user_dirs.h"
#include "base/write_all.h"
#include "base/utf8.h"

namespace base::log {

namespace {

constexpr off_t max_file_bytes = 2'000'000;

struct Sink {
  std::mutex mutex;
  int fd = -1;
  std::filesystem::path file;
};

// Never destroyed: threads may still log while the process exits.
Sink& sink() {
  static Sink* s = new Sink;
  return *s;
}

int open_log(const std::filesystem::path& file, bool truncate) {
  return ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0644);
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
  }
  return "INFO";
}

std::string format_line(Level level, std::string_view target, std::string_view message) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &utc);
  return fmt::format("{}[{}][{}] {}\n", stamp, replace_invalid_utf8(target), level_name(level),
                     replace_invalid_utf8(message));
}

// With the sink's mutex held: begins a new file when `line` would take the
// current one past the limit.
void make_room(Sink& s, std::size_t line_size) {
  struct stat st;
  if (::fstat(s.fd, &st) != 0 || st.st_size + static_cast<off_t>(line_size) <= max_file_bytes) return;
  ::close(s.fd);
  ::unlink(s.file.c_str());
  s.fd = open_log(s.file, true);
}

}  // namespace

void open_file(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path file = folder / "qelvar.log";
  const int fd = open_log(file, false);
  const int code = errno;
  {
    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = fd;
    s.file = file;
  }
  if (fd < 0) {
    warn("qelvar_lib", "无法打开日志文件 {}：{}", replace_invalid_utf8(file.string()),
         std::error_code(code, std::system_category()).message());
  }
}

std::filesystem::path default_folder() {
  if (auto dir = app_state_dir()) return *dir;
  return temp_dir() / "qelvar";
}

void write(Level level, std::string_view target, std::string_view message) {
  const std::string line = format_line(level, target, message);
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  (void)base::write_all(STDOUT_FILENO, line);
  if (s.fd >= 0) {
    make_room(s, line.size());
    if (s.fd >= 0) (void)base::write_all(s.fd, line);
  }
}

}  // namespace base::log
