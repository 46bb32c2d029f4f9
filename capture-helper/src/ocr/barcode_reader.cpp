/*
 * Finds the barcodes in an image and names each symbology in the answer's terms. read_barcodes
 * turns the image into grey bytes, lets ZXing scan them and passes the format of each text result
 * through symbology_name. A failed conversion gives an empty list, just like an image without
 * codes.
 */
#include "ocr/barcode_reader.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/ReadBarcode.h>

#include <map>

namespace ocr {

std::string symbology_name(const std::string& zxing_name, const std::string& payload) {
  static const std::map<std::string, std::string> names = {
      {"Aztec", "Aztec"},
      {"Codabar", "Codabar"},
      {"Code39", "Code39"},
      {"Code93", "Code93"},
      {"Code128", "Code128"},
      {"DataBar", "GS1DataBar"},
      {"DataBarExpanded", "GS1DataBarExpanded"},
      {"DataBarLimited", "GS1DataBarLimited"},
      {"DataMatrix", "DataMatrix"},
      {"EAN-8", "EAN8"},
      {"EAN-13", "EAN13"},
      {"MaxiCode", "MaxiCode"},
      {"PDF417", "PDF417"},
      {"QRCode", "QR"},
      {"MicroQRCode", "MicroQR"},
      {"UPC-A", "EAN13"},  // a UPC-A code is the EAN-13 code with a leading 0
      {"UPC-E", "UPCE"},
  };
  // Length alone decides here: a payload of 14 characters gives ITF14, one of 12 gives I2of5.
  if (zxing_name == "ITF") return payload.size() == 14 ? "ITF14" : "I2of5";
  auto it = names.find(zxing_name);
  return it == names.end() ? std::string() : it->second;
}

std::vector<Barcode> read_barcodes(const Pix* image) {
  std::vector<Barcode> codes;
  if (!image) return codes;
  // 8-bit grey, bytes in memory order (Leptonica keeps them in big-endian words).
  PixPtr grey(pixConvertTo8(const_cast<Pix*>(image), 0));
  if (!grey) return codes;
  PixPtr bytes(pixEndianByteSwapNew(grey.get()));
  if (!bytes) return codes;
  const int width = static_cast<int>(pixGetWidth(bytes.get()));
  const int height = static_cast<int>(pixGetHeight(bytes.get()));
  // Leptonica pads rows to 32-bit words: 10 grey pixels take 3 words, so the stride is 12 bytes,
  // not 10.
  const int stride = static_cast<int>(pixGetWpl(bytes.get())) * 4;
  // The view only borrows the pixels, so `bytes` must outlive the ReadBarcodes call.
  ZXing::ImageView view(reinterpret_cast<const std::uint8_t*>(pixGetData(bytes.get())), width, height,
                        ZXing::ImageFormat::Lum, stride);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::Any);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  for (const auto& result : ZXing::ReadBarcodes(view, hints)) {
    if (!result.isValid() || result.contentType() == ZXing::ContentType::Binary) continue;
    std::string payload = result.text();
    if (payload.empty()) continue;
    const std::string zxing_name = ZXing::ToString(result.format());
    std::string type = symbology_name(zxing_name, payload);
    // A format missing from the table keeps ZXing's own name instead of being dropped.
    if (type.empty()) type = zxing_name;
    // Makes the payload fit the EAN13 type given above: 12 digits become 13.
    if (zxing_name == "UPC-A") payload = "0" + payload;
    codes.push_back({std::move(type), std::move(payload)});
  }
  return codes;
}

}  // namespace ocr
