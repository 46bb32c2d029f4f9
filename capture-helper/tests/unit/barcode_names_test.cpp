// The symbology names of the answer, from ZXing's format names.
#include <gtest/gtest.h>
#include <ZXing/BarcodeFormat.h>

#include "ocr/barcode_reader.h"

namespace {

// The payload matters as well as the format. ITF with the 14 digits "00012345678905" is named
// ITF14, while the six digits "123456" give I2of5. UPC-A is expected as EAN13, being an EAN-13
// code with a leading zero. For the other formats the payload is just a plausible sample.
TEST(BarcodeNames, EveryZxingFormatHasAnAnswerName) {
  struct Case {
    ZXing::BarcodeFormat format;
    const char* payload;
    const char* name;
  } cases[] = {
      {ZXing::BarcodeFormat::QRCode, "x", "QR"},
      {ZXing::BarcodeFormat::MicroQRCode, "x", "MicroQR"},
      {ZXing::BarcodeFormat::EAN13, "4006381333931", "EAN13"},
      {ZXing::BarcodeFormat::EAN8, "96385074", "EAN8"},
      {ZXing::BarcodeFormat::UPCA, "036000291452", "EAN13"},
      {ZXing::BarcodeFormat::UPCE, "01234565", "UPCE"},
      {ZXing::BarcodeFormat::Code128, "x", "Code128"},
      {ZXing::BarcodeFormat::Code39, "X", "Code39"},
      {ZXing::BarcodeFormat::Code93, "X", "Code93"},
      {ZXing::BarcodeFormat::Codabar, "1", "Codabar"},
      {ZXing::BarcodeFormat::ITF, "00012345678905", "ITF14"},
      {ZXing::BarcodeFormat::ITF, "123456", "I2of5"},
      {ZXing::BarcodeFormat::DataMatrix, "x", "DataMatrix"},
      {ZXing::BarcodeFormat::Aztec, "x", "Aztec"},
      {ZXing::BarcodeFormat::PDF417, "x", "PDF417"},
      {ZXing::BarcodeFormat::DataBar, "x", "GS1DataBar"},
      {ZXing::BarcodeFormat::DataBarExpanded, "x", "GS1DataBarExpanded"},
      {ZXing::BarcodeFormat::MaxiCode, "x", "MaxiCode"},
  };
  // The format goes through ZXing's own ToString, so a change in the library's spelling of a name
  // shows up here as a mismatch.
  for (const auto& c : cases)
    EXPECT_EQ(ocr::symbology_name(ZXing::ToString(c.format), c.payload), c.name) << ZXing::ToString(c.format);
  EXPECT_EQ(ocr::symbology_name("NoSuchFormat", "x"), "");
}

}  // namespace
