/*
 * Resolves a file name against the running executable's folder, opens it with dlopen and returns
 * the address of one symbol; each failure sets the message and returns null.
 */
#include "entry/module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace entry {

void* load_symbol(const char* file, const char* symbol, std::string* error) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    *error = "无法确定程序所在的文件夹";
    return nullptr;
  }
  // The slash in this path keeps dlopen from searching the library directories.
  const std::string path = (self.parent_path() / file).string();
  // Kept loaded until the process ends.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    *error = "无法加载 " + path + (why ? std::string("（") + why + "）" : std::string());
    return nullptr;
  }
  void* entry = dlsym(handle, symbol);
  if (!entry) {
    *error = std::string("模块 ") + file + " 不完整";
    return nullptr;
  }
  return entry;
}

}  // namespace entry
