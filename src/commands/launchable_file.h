#pragma once
// Files whose "default application" runs code of the file's own choosing:
// programs, shared libraries, scripts and desktop launchers. A page may open
// documents and folders with the desktop's default handler, never these.
#include <string>

namespace commands {

// The content type the desktop sees for the file (sniffed from its name and
// first bytes); empty when it cannot be read.
std::string file_content_type(const std::string& path);

// True for executables, shared libraries, scripts and .desktop launchers,
// judged by content type (not the x bit, which every file on a FAT or SMB
// mount has).
bool is_launchable_content_type(const std::string& content_type);

}  // namespace commands
