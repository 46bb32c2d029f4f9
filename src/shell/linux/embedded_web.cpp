/*
 * Finds a packaged file by its path, and hands out references to one decompressed copy kept in a
 * process-wide cache. The cache holds the first reference to each GBytes, and callers get one
 * more.
 */
#include "shell/linux/embedded_web.h"

#include <brotli/decode.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "base/log.h"
#include "shell/linux/embedded_web_data.h"

namespace shell::gtk {
namespace {

struct Cache {
  std::mutex mutex;
  std::unordered_map<std::string_view, GBytes*> files;  // never freed: lives as long as the program
};

Cache& cache() {
  // Allocated and not deleted, so no static destructor can take it from a thread still running at
  // exit.
  static Cache* c = new Cache;
  return *c;
}

GBytes* decompress(const EmbeddedFile& f) {
  // g_malloc(0) returns null, so an empty file still gets one byte.
  auto* out = static_cast<guint8*>(g_malloc(f.size ? f.size : 1));
  size_t size = f.size;
  if (BrotliDecoderDecompress(f.compressed_size, f.data, &size, out) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != f.size) {
    g_free(out);
    base::log::error("qelvar_lib::shell", "packaged page {} is damaged", f.path);
    return nullptr;
  }
  return g_bytes_new_take(out, size);
}

}  // namespace

GBytes* embedded_web_file(std::string_view path) {
  if (path == "/" || path.empty()) path = "/index.html";
  const EmbeddedFile* file = nullptr;
  for (std::size_t i = 0; i < embedded_web_file_count; ++i)
    if (path == embedded_web_files[i].path) {
      file = &embedded_web_files[i];
      break;
    }
  if (!file) return nullptr;
  auto& c = cache();
  // Held during decompression too: a second caller for the same file waits and then finds it
  // cached.
  std::lock_guard lock(c.mutex);
  auto it = c.files.find(file->path);
  if (it == c.files.end()) {
    GBytes* bytes = decompress(*file);
    if (!bytes) return nullptr;
    // The key views the path in the static table, not the caller's string, which may be gone after
    // the call.
    it = c.files.emplace(file->path, bytes).first;
  }
  return g_bytes_ref(it->second);
}

}  // namespace shell::gtk
