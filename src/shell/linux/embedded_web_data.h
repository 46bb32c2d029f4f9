#pragma once
// The web build as the packer stores it in the program: one entry per file,
// brotli-compressed. Generated at build time (qelvar_web_pack).
#include <cstddef>

namespace shell::gtk {

struct EmbeddedFile {
  const char* path;  // "/index.html", "/assets/index-….js"
  const unsigned char* data;
  std::size_t compressed_size;
  std::size_t size;
};

extern const EmbeddedFile embedded_web_files[];
extern const std::size_t embedded_web_file_count;

}  // namespace shell::gtk
