#include "lib/run.h"

#include <cstdio>

#include "build_info.h"

namespace lib {
int run(int, char**) {
  std::printf("Ombrel %s\n", QELVAR_VERSION);
  return 0;
}
}  // namespace lib
