/*
 * Restarts the process once with the limit set; the inherited variable prevents a second restart.
 */
#include "ocr/engine_threads.h"

#include <unistd.h>

#include <cstdlib>

namespace ocr {

void limit_engine_threads(char** argv) {
  if (std::getenv("OMP_THREAD_LIMIT")) return;
  if (setenv("OMP_THREAD_LIMIT", "1", 1) != 0) return;
  execv("/proc/self/exe", argv);
}

}  // namespace ocr
