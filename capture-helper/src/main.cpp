#include <cstdio>
#include <string>

#include "record/record_command.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "record") return record::run_record_command(argv[2]);
  std::fputs("usage: qelvar-capture <command>\n", stderr);
  return 2;
}
