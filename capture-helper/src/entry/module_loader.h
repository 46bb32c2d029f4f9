#pragma once
// The subcommands' libraries beyond X11 (sound: libpulse; `record`: libav*;
// `ocr`: Tesseract, ZXing) live in modules beside the executable, so that a
// subcommand starts without loading what it does not use. Main thread only.
#include <string>

namespace entry {

// A module's entry point: the subcommand's whole run, given the process's
// arguments; returns the exit status.
using ModuleMain = int (*)(int argc, char** argv);

// Loads `file` from the executable's folder and finds `symbol` in it; empty,
// with `error` set, when either is missing.
void* load_symbol(const char* file, const char* symbol, std::string* error);
inline ModuleMain load_module(const char* file, const char* symbol, std::string* error) {
  return reinterpret_cast<ModuleMain>(load_symbol(file, symbol, error));
}

}  // namespace entry
