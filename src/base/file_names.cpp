/*
 * Builds names and paths from what the file system shows at the moment of the call. Free text goes
 * through decoding, replacement, trimming and cutting, while the two output-name functions number
 * a stem with a shared helper until they reach a name that is not taken. They differ in how they
 * find that out: one only looks, the other lets the creating open decide. Neither cleans the stem
 * or extension it is given, so a slash in them acts as a path separator.
 */
#include "base/file_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "base/utf8.h"

namespace base {

namespace {

// Works on decoded code points, not bytes: the byte values 0x80 to 0x9F also occur inside ordinary
// multi-byte characters.
bool is_reserved(char32_t cp) {
  switch (cp) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
      return true;
    default:
      return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
  }
}

// White space trimmed from both ends, then the trailing dots removed.
std::string_view trim_name(std::string_view text) {
  text = trim_unicode_white_space(text);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

// The extension comes without its dot, and the number goes before it: "a", "txt" and 3 give "a
// 3.txt".
std::string candidate_name(std::string_view stem, std::string_view extension, unsigned long n) {
  std::string name = n < 2 ? std::string(stem) : fmt::format("{} {}", stem, n);
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  return name;
}

}  // namespace

bool entry_exists(const std::filesystem::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

std::filesystem::path sibling_binary(std::string_view name) {
  const std::filesystem::path bare{std::string(name)};
  std::error_code ec;
  // The link names the running binary whatever the current directory or argv[0] is.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path()) return bare;
  const std::filesystem::path joined = exe.parent_path() / bare;
  struct stat st;
  if (::stat(joined.c_str(), &st) != 0) return bare;
  return joined;
}

std::string sanitize_file_name(std::string_view text) {
  std::string replaced;
  replaced.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t cp;
    // The loop relies on decode_utf8 moving pos forward on failure too; otherwise a broken byte
    // would hold it here for good.
    if (!decode_utf8(text, pos, cp)) {
      append_utf8(replaced, replacement_character);
    } else if (is_reserved(cp)) {
      replaced += '-';
    } else {
      replaced.append(text.substr(start, pos - start));
    }
  }
  std::string_view name = trim_name(replaced);
  if (name.size() > max_file_name_bytes) {
    // cut is the end of the last character that fits. With 199 ASCII bytes before a three-byte
    // character, pos jumps from 199 to 202 and cut stays 199.
    std::size_t cut = 0;
    pos = 0;
    while (pos < name.size()) {
      char32_t cp;
      decode_utf8(name, pos, cp);
      if (pos > max_file_name_bytes) break;
      cut = pos;
    }
    name = name.substr(0, cut);
    // The cut may leave white space and dots at the end, in any mix.
    for (std::string_view trimmed = trim_name(name); trimmed.size() != name.size(); trimmed = trim_name(name)) {
      name = trimmed;
    }
  }
  return std::string(name);
}

std::filesystem::path unique_output_path(const std::filesystem::path& folder, std::string_view stem,
                                         std::string_view extension) {
  for (unsigned long n = 1;; ++n) {
    std::filesystem::path candidate = folder / candidate_name(stem, extension, n);
    if (!entry_exists(candidate)) return candidate;
  }
}

std::optional<std::filesystem::path> reserve_output_path(const std::filesystem::path& folder, std::string_view stem,
                                                         std::string_view extension, std::string* error) {
  for (unsigned long n = 1;; ++n) {
    std::filesystem::path candidate = folder / candidate_name(stem, extension, n);
    // O_EXCL makes the test and the creation one step, so two callers racing for a name cannot
    // both get it.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // An error such as a missing folder would come back for the next number too, so only a taken
    // name goes on counting.
    if (errno == EEXIST) continue;
    if (error) *error = fmt::format("无法创建文件 {}：{}", candidate.string(), std::error_code(errno, std::system_category()).message());
    return std::nullopt;
  }
}

bool remove_dir_tree(const std::filesystem::path& folder) {
  std::error_code ec;
  // A missing folder is no error to remove_all, which then reports zero removed; the count tells
  // that case from success.
  const auto removed = std::filesystem::remove_all(folder, ec);
  return !ec && removed > 0;
}

}  // namespace base
