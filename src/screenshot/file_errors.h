#pragma once
// File-system failures as the pages show them. Pure; any thread.
#include <filesystem>
#include <optional>
#include <string>

namespace screenshot {

// The whole file, or nothing with "无法读取文件 {path}：{reason}" in `error`.
std::optional<std::string> read_file_or_error(const std::filesystem::path& path, std::string* error);

// Writes `bytes` into a file that must not exist yet (O_CREAT|O_EXCL, 0666
// before the umask) or, with `must_be_new` false, into the file as it is
// (created or truncated). False with "无法写入文件 {path}：{reason}" otherwise;
// a partly written file is removed.
bool write_file_or_error(const std::filesystem::path& path, std::string_view bytes, bool must_be_new,
                         std::string* error);

// "{what} {path}：{reason}" for a failed std::filesystem call.
std::string describe_fs_error(const std::string& what, const std::filesystem::path& path, const std::error_code& ec);

}  // namespace screenshot
