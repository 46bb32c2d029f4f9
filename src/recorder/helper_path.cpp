#include "recorder/helper_path.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "base/build_info.h"
#include "base/file_names.h"

namespace recorder {

std::filesystem::path choose_helper_path(const std::filesystem::path& beside_executable,
                                         const std::filesystem::path& development) {
  // sibling_binary answers a bare name when nothing is beside the executable;
  // a bare name is never looked up in the working folder.
  if (beside_executable.has_parent_path() && base::entry_exists(beside_executable)) return beside_executable;
  if (!development.empty() && base::entry_exists(development)) return development;
  return std::filesystem::path(std::string(helper_program_name));
}

std::filesystem::path helper_path() {
  if (const char* forced = std::getenv(helper_override_variable); forced && *forced) return forced;
  return choose_helper_path(base::sibling_binary(helper_program_name),
                            std::filesystem::path(QELVAR_BUILD_BIN_DIR) / std::string(helper_program_name));
}

}  // namespace recorder
