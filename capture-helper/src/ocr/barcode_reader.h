#pragma once
// Barcodes and QR codes in an image, by ZXing-cpp. Pure; any thread.
#include <string>
#include <vector>

#include "ocr/pix.h"

namespace ocr {

struct Barcode {
  std::string type;     // the symbology as the answer names it: "QR", "EAN13", "Code128", ...
  std::string payload;  // the decoded text, never empty
};

// Every code found, in the reader's order; codes without a text payload
// (empty or binary content) are left out.
std::vector<Barcode> read_barcodes(const Pix* image);

// The answer's symbology name for a ZXing format name ("QRCode" -> "QR",
// "EAN-13" -> "EAN13"); "" for an unknown name. `payload` tells ITF-14 from
// other interleaved 2 of 5 codes.
std::string symbology_name(const std::string& zxing_name, const std::string& payload);

}  // namespace ocr
