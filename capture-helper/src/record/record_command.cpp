#include "record/record_command.h"

#include <cstdio>

namespace record {
int run_record_command(int, char**) {
  std::fputs("record: not built yet\n", stderr);
  return 1;
}
}  // namespace record
