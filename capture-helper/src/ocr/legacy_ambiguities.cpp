// Loading a Tesseract engine without the legacy engine's table of universal
// character ambiguities.
//
// For every language of every engine, Tesseract 5 parses a built-in list of
// some thousand ambiguities ("rn" read for "m", ...) into sorted linked
// lists, whatever the engine mode: measured here, 60–70 % of loading
// "chi_sim+eng" (0.3 s of an engine's 0.4 s). Only the legacy classifier
// and its dictionary checks use the table; the LSTM engine, the only one
// this helper reads with, never looks at it, and every answer of the test
// and benchmark images is the same byte for byte without it. The table's
// slots are still made (one empty slot per character, before this call), so
// a lookup finds no ambiguity instead of reading outside the table.
//
// The library calls this member through its procedure linkage table, and
// the definition below, exported from the `ocr` module that loads the
// library, takes the place of the library's own for the whole process. It
// is built into that module alone (not into the static library the tests
// link). Should a later Tesseract change the member's signature, this
// definition matches nothing and loading is merely as slow as before.
namespace tesseract {

class UNICHARSET;

class UnicharAmbigs {
 public:
  void LoadUniversal(const UNICHARSET& encoder_set, UNICHARSET* unicharset);
};

__attribute__((visibility("default"))) void UnicharAmbigs::LoadUniversal(const UNICHARSET&, UNICHARSET*) {}

}  // namespace tesseract
