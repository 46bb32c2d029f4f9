#pragma once
// Content types of the files the shell serves, by file-name extension
// (case-insensitive). Pure; any thread.
#include <string_view>

namespace shell {

// "application/octet-stream" for an unknown extension. Text types carry
// "; charset=utf-8".
std::string_view mime_type_for_path(std::string_view path);

}  // namespace shell
