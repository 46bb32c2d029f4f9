#pragma once
// The packaged pages, looked up by path and decompressed on first use; each
// file is decompressed once and kept for the life of the process.
//
// Thread-safe: lookups may come from any thread.
#include <glib.h>

#include <string_view>

namespace shell::gtk {

// A new reference to the file's bytes (release with g_bytes_unref), or
// nullptr when the build has no such file. "/" stands for "/index.html".
GBytes* embedded_web_file(std::string_view path);

}  // namespace shell::gtk
