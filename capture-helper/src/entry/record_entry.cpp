// The `record` module's entry point (see entry/module_loader.h).
#include "record/record_command.h"

extern "C" __attribute__((visibility("default"))) int qelvar_capture_record_main(int argc, char** argv) {
  return record::run_record_command(argc, argv);
}
