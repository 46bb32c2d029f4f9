#pragma once
// Opening the file an asset request names, for serving.
//
// The scope is asked about the lexically normalised path before anything is
// opened, so a path outside it is never touched (no device node, automount
// point or FIFO is opened on a page's word). Inside the scope the path is
// opened as a location only (O_PATH: no device is opened, nothing is read),
// must be a regular file, and the kernel's path of that open file must be in
// the scope too, so a link swapped in between cannot lead outside it; only
// then is that same file opened for reading. Only the image and movie types
// the pages show are served.
//
// File-system work: call on a worker thread, never on the main thread (a
// stalled network mount would freeze every window). Any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "shell/asset_scope.h"

namespace shell {

struct AssetFile {
  int status = 404;              // 200 (serve `fd`), 400, 403 or 404
  base::UniqueFd fd;             // open for reading, blocking, when status is 200
  std::uint64_t size = 0;        // its size in bytes then
  std::string path;              // the kernel's path of the open file then
  std::string_view content_type;  // its type then
};

// The content type of a file the asset scheme serves, by the extension of
// its name (case-insensitive): PNG, JPEG, GIF, WebP, BMP, MP4/M4V,
// QuickTime and WebM. Empty for anything else.
std::string_view asset_content_type(std::string_view path);

// `path`: the absolute path decoded from the URL. 400: not absolute;
// 403: outside the scope (lexically, or once opened), not a served type, or
// unreadable; 404: missing, or not a regular file, inside the scope.
AssetFile open_asset(const AssetScope::Rules& rules, const std::string& path);

}  // namespace shell
