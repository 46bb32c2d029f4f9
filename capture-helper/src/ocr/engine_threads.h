#pragma once
// Tesseract's OpenMP threads cost several times the CPU for a few percent of
// speed. OpenMP reads OMP_THREAD_LIMIT once, when its library loads — before
// main — so setting it later changes nothing: when the variable is unset, the
// process starts itself again with OMP_THREAD_LIMIT=1 (same program, same
// arguments). Call it first thing in `ocr`, on the main thread.
namespace ocr {

// Returns only when the limit is in force or the new start failed (then
// recognition runs with OpenMP's default threads).
void limit_engine_threads(char** argv);

}  // namespace ocr
