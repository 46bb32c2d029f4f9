#pragma once
// The subcommands with heavy libraries (`record`: libav*, libyuv; `ocr`:
// Tesseract, ZXing) live in modules beside the executable, so that the other
// subcommands start without loading them. Main thread only.
#include <string>

namespace entry {

// A module's entry point: the subcommand's whole run, given the process's
// arguments; returns the exit status.
using ModuleMain = int (*)(int argc, char** argv);

// Loads `file` from the executable's folder and finds `symbol` in it; empty,
// with `error` set, when either is missing.
ModuleMain load_module(const char* file, const char* symbol, std::string* error);

}  // namespace entry
