// The `ocr` module's entry point (see entry/module_loader.h).
#include "ocr/recognize.h"
#include "util/json_output.h"

extern "C" __attribute__((visibility("default"))) int qelvar_capture_ocr_main(int argc, char** argv) {
  if (argc < 3) return 1;  // checked by main before loading
  util::print_document(ocr::recognize(argv[2]));
  return 0;
}
