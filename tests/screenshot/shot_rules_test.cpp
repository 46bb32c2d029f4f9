// The pure rules of screenshots: which windows a display sees, the finishing
// headers and rectangle, pin sizing, the recognition answer, the helper's
// displays matched to known ones, and the image bounds.
#include <gtest/gtest.h>

#include <cmath>

#include "commands/screenshot_commands.h"
#include "image_fixtures.h"
#include "screenshot/image_codec.h"
#include "screenshot/png_check.h"
#include "screenshot/shot_capture.h"
#include "screenshot/shot_finish.h"
#include "screenshot/shot_window_commands.h"
#include "screenshot/text_recognition.h"

namespace {

using namespace screenshot;

// Calls the screenshot rules directly on small inputs built in place, with no desktop, session or
// helper process behind them. The geometry tests get their displays from this builder, whose id is
// taken from x alone, so two displays at the same x would share one. Table tests walk rows of
// input and expected answer, and print the row that fails. Image tests take sound bytes from the
// fixtures, then cut or change them at fixed format offsets. Refusals are mostly checked by their
// exact message, so the wording is part of the contract.
recorder::MonitorInfo display(double x, double y, double w, double h, double scale = 1) {
  recorder::MonitorInfo m;
  m.id = "D@" + std::to_string(int(x));
  m.x = x, m.y = y, m.width = w, m.height = h, m.scale = scale;
  return m;
}

// Sharing only an edge does not count as overlap. Kept windows are moved to the display's own
// origin and keep their full size: window 1 starts at 1800 - 1920 = -120 and is still 300 wide,
// although 120 of that lies outside.
TEST(WindowsInMonitor, KeepsStrictOverlapsShiftedAndUnclipped) {
  const recorder::MonitorInfo right = display(1920, 0, 1280, 720);
  const std::vector<recorder::WindowInfo> windows = {
      {1, 1800, 100, 300, 200, "across", "a"},   // overlaps both displays
      {2, 1620, 0, 300, 200, "touching", "b"},   // right edge on the display's left edge
      {3, 2000, 720, 100, 100, "below", "c"},    // top edge on the bottom edge
      {4, 3000, -50, 400, 100, "corner", "d"},   // sticks out at the top right
  };
  const auto kept = windows_in_monitor(windows, right);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], (recorder::WindowInfo{1, -120, 100, 300, 200, "across", "a"}));
  EXPECT_EQ(kept[1], (recorder::WindowInfo{4, 1080, -50, 400, 100, "corner", "d"}));
  // With its origin at 0,0 the left display changes no coordinates. Window 2 ends at 1920, so it
  // is wholly inside here while the right display refused it.
  const auto left = windows_in_monitor(windows, display(0, 0, 1920, 1080));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].x, 1800);
  EXPECT_EQ(left[1].title, "touching");
}

// Numbers are counted, not fields: the "x" in the second row is passed over and the other four
// still make a rectangle. Five numbers give nothing, and so do rows with fewer than four finite
// ones. Negative values are accepted.
TEST(ShotRect, ReadsExactlyFourFiniteNumbers) {
  struct Case {
    const char* text;
    std::optional<ShotRect> rect;
  } cases[] = {
      {"10.00,20.00,300.00,200.00", ShotRect{10, 20, 300, 200}},
      {" 1, 2 ,x,3,4", ShotRect{1, 2, 3, 4}},
      {"1.5,-2,3e2,4", ShotRect{1.5, -2, 300, 4}},
      {"10,20,300", std::nullopt},
      {"", std::nullopt},
      {"1,2,3,4,5", std::nullopt},
      {"nan,2,3,4", std::nullopt},
      {"1,2,inf,4", std::nullopt},
      {"1,2,-infinity,4", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_shot_rect(c.text), c.rect) << c.text;
}

// The check comes before the decoding, so raw UTF-8 bytes give the same empty result as an absent
// header. A percent sign without two hex digits stays as it is, and so does a plus sign.
TEST(RequestHeader, AcceptsPrintableAsciiThenDecodesPercentEscapesAsUtf8) {
  const std::map<std::string, std::string> headers = {
      {"x-monitor", "%E6%98%BE%E7%A4%BA%E5%99%A8%201@0,0"},
      {"x-raw", "\xe6\x98\xbe"},
      {"x-odd", "50%+%4"},
      {"x-broken", "%ff%41\t"},
  };
  EXPECT_EQ(request_header(headers, "x-monitor"), "显示器 1@0,0");
  EXPECT_EQ(request_header(headers, "x-raw"), std::nullopt);
  EXPECT_EQ(request_header(headers, "x-odd"), "50%+%4");
  // The lone byte FF is not UTF-8 and turns into U+FFFD. The literal is split because "A" is a hex
  // digit and would otherwise be read as part of the \xBD escape.
  EXPECT_EQ(request_header(headers, "x-broken"), "\xEF\xBF\xBD" "A\t");
  EXPECT_EQ(request_header(headers, "x-absent"), std::nullopt);
}

TEST(PinGeometry, FollowsScaleAndStaysWithinEightyPercentOfTheDisplay) {
  // 3000×2000 px on 1440×900 points at scale 2: F = 0.72, centred.
  const auto big = pin_geometry(3000, 2000, display(0, 0, 1440, 900, 2), std::nullopt);
  EXPECT_EQ(big.scale, 2);
  // Pixels become points first: 3000×2000 at scale 2 is 1500×1000. The limits are 1152 and 720
  // points, so the height decides with 0.72, and 1500 × 0.72 = 1080. The rest is split evenly:
  // (1440 - 1080) / 2 = 180.
  EXPECT_DOUBLE_EQ(big.width, 1080);
  EXPECT_DOUBLE_EQ(big.height, 720);
  EXPECT_DOUBLE_EQ(big.x, 180);
  EXPECT_DOUBLE_EQ(big.y, 90);
  // Small images never grow; the rectangle places them.
  const auto small = pin_geometry(200, 100, display(1920, 0, 1280, 720, 2), ShotRect{10, 20, 100, 50});
  EXPECT_DOUBLE_EQ(small.width, 100);
  EXPECT_DOUBLE_EQ(small.height, 50);
  // The rectangle is relative to its display: 1920 + 10.
  EXPECT_DOUBLE_EQ(small.x, 1930);
  EXPECT_DOUBLE_EQ(small.y, 20);
  // A scale below 1 (or not a number) counts as 1.
  EXPECT_EQ(pin_geometry(100, 100, display(0, 0, 800, 600, 0.5), std::nullopt).scale, 1);
  // NaN compares false with everything, so a plain "less than 1" test would let it through.
  EXPECT_EQ(pin_geometry(100, 100, display(0, 0, 800, 600, std::nan("")), std::nullopt).scale, 1);
}

TEST(PinWindow, IsBuiltHiddenWithItsImageInTheUrl) {
  const PinGeometry g = pin_geometry(200, 100, display(0, 0, 1920, 1080, 1.5), std::nullopt);
  const shell::WindowOptions o = pin_window_options("/data/pins/a b.png", 200, 100, g);
  EXPECT_TRUE(o.label.starts_with("pin-"));
  EXPECT_EQ(o.label.size(), 4u + 36u);
  // w and h are the image's pixels, not the window's points. The slashes in the path are escaped
  // too.
  EXPECT_EQ(o.url, "index.html?view=pin&path=%2Fdata%2Fpins%2Fa%20b.png&w=200&h=100&scale=1.5");
  EXPECT_EQ(o.title, "Ombrel - 钉图");
  EXPECT_FALSE(o.decorations);
  EXPECT_FALSE(o.resizable);
  EXPECT_FALSE(o.visible);
  EXPECT_TRUE(o.keep_above);
  EXPECT_TRUE(o.sticky);
  EXPECT_EQ(pin_window_options("/p.png", 1, 1, pin_geometry(1, 1, display(0, 0, 10, 10, 2), std::nullopt)).url,
            "index.html?view=pin&path=%2Fp.png&w=1&h=1&scale=2");
}

TEST(RegionPreset, WritesNumbersInTheirShortestForm) {
  // The monitor id has a comma of its own, so the bar is what separates it from the numbers.
  EXPECT_EQ(commands::region_preset("M@0,0", session::Rect{10, 20.5, 300, 200}), "M@0,0|10,20.5,300,200");
}

// Only a JSON true counts as ok, and it is read apart from the rest. One field of the wrong type
// empties text and codes together: a code without a payload also loses the text "t", yet ok stays
// true. The default message fills in only for failures.
TEST(OcrAnswer, OkComesFromTheDocumentAloneAndAFailureAlwaysHasAMessage) {
  using nlohmann::json;
  struct Case {
    json doc;
    bool ok;
    std::string text;
    std::size_t codes;
    std::string message;
  } cases[] = {
      {json::parse(R"({"ok":true,"text":"第一行\nsecond","lines":[1],"codes":[{"type":"QR","payload":"x"}]})"), true,
       "第一行\nsecond", 1, ""},
      {json::parse(R"({"ok":true,"text":"","codes":[]})"), true, "", 0, ""},
      {json::parse(R"({"ok":false,"message":"无法读取图片"})"), false, "", 0, "无法读取图片"},
      {json::parse(R"({"text":"t"})"), false, "t", 0, "识别失败"},
      {json::parse(R"({"ok":"yes","text":"t"})"), false, "", 0, "识别失败"},
      {json::parse(R"({"ok":true,"text":5})"), true, "", 0, ""},
      {json::parse(R"({"ok":true,"text":"t","codes":[{"type":"QR"}]})"), true, "", 0, ""},
      {json::parse(R"([1,2])"), false, "", 0, "识别失败"},
  };
  for (const Case& c : cases) {
    const OcrResult r = ocr_result_from_value(c.doc);
    EXPECT_EQ(r.ok, c.ok) << c.doc;
    EXPECT_EQ(r.text, c.text) << c.doc;
    EXPECT_EQ(r.codes.size(), c.codes) << c.doc;
    EXPECT_EQ(r.message, c.message) << c.doc;
  }
  // The comparison is on text, so key order matters, and "lines" from the helper's document is not
  // passed on.
  EXPECT_EQ(serialize_ocr_result(ocr_result_from_value(cases[0].doc)).dump(),
            R"({"ok":true,"text":"第一行\nsecond","codes":[{"type":"QR","payload":"x"}],"message":""})");
}

// The helper lists 3, 9, 7 and the known displays are 7, 3, so the result shows whose order is
// kept. The unknown id 9 is dropped, while a known display with unusable fields stays, with an
// empty path and zero size.
TEST(HelperDisplays, AreMatchedToKnownDisplaysByIdInTheHelpersOrder) {
  std::vector<recorder::MonitorInfo> known = {display(0, 0, 10, 10), display(10, 0, 10, 10), display(20, 0, 5, 5)};
  known[0].display_id = 7;
  known[1].display_id = 3;
  const auto shots = shots_from_helper(nlohmann::json::parse(R"([
      {"displayId": 3, "path": "/s/display-3.bmp", "width": 2560, "height": 1440},
      {"displayId": 9, "path": "/s/display-9.bmp", "width": 1, "height": 1},
      {"displayId": 7, "path": 5, "width": -1}])"),
                                       known);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0].monitor_id, known[1].id);
  EXPECT_EQ(shots[0].path, "/s/display-3.bmp");
  EXPECT_EQ(shots[0].width, 2560u);
  EXPECT_EQ(shots[1].monitor_id, known[0].id);
  EXPECT_EQ(shots[1].path, "");
  EXPECT_EQ(shots[1].width, 0u);
  EXPECT_TRUE(shots_from_helper(nlohmann::json::object(), known).empty());
}

TEST(CaptureErrors, PermissionTextsAreTold) {
  // The code is derived from the wording alone, so rewording a permission message can change the
  // code that is reported.
  EXPECT_EQ(capture_error_code("没有屏幕录制权限"), "permission_denied");
  EXPECT_EQ(capture_error_code("截屏失败，请确认已授予屏幕录制权限"), "permission_denied");
  EXPECT_EQ(capture_error_code("截屏失败"), "shot_failed");
  EXPECT_EQ(format_elapsed(std::chrono::nanoseconds(812)), "812ns");
  EXPECT_EQ(format_elapsed(std::chrono::microseconds(98123)), "98.123ms");
  EXPECT_EQ(format_elapsed(std::chrono::milliseconds(1250)), "1.25s");
}

TEST(ImageBounds, HugeOrBrokenPngsAreRefusedBeforeDecoding) {
  std::string error;
  EXPECT_FALSE(decode_image(test_support::png_header_only(20000, 20000), ImageFormat::png, &error));
  EXPECT_EQ(error, "图片过大（20000×20000），无法处理");
  EXPECT_FALSE(decode_image(test_support::png_header_only(70000, 1), ImageFormat::png, &error));
  // 70000×1 is far fewer pixels than the 16384×8192 accepted below, so each side has a limit
  // besides the area.
  EXPECT_EQ(error, "图片过大（70000×1），无法处理");
  EXPECT_FALSE(png_size("GIF89a", &error));
  EXPECT_EQ(error, "不是有效的 PNG 图片");
  // Just inside the bound the header passes (the decoder then finds no data).
  EXPECT_TRUE(png_size(test_support::png_header_only(16384, 8192), &error));
  // A format that is named is binding: JPEG bytes are not recognised by content here.
  EXPECT_FALSE(decode_image(test_support::pattern_image(4, 4, "jpeg"), ImageFormat::png, &error));
  // Other formats are stopped by the decoder's own size announcement: a BMP
  // header claiming 30000 × 30000 pixels.
  std::string bmp = test_support::pattern_image(4, 4, "bmp");
  // Writes a little-endian 32-bit value, as BMP stores it: 30000 is 0x7530 and becomes 30 75 00
  // 00. Width is at offset 18, height at 22.
  auto le32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = char((v >> (8 * i)) & 0xff);
  };
  le32(18, 30000);
  le32(22, 30000);
  EXPECT_FALSE(decode_image(bmp, std::nullopt, &error));
  EXPECT_EQ(error, "图片过大（30000×30000），无法处理");
  EXPECT_FALSE(decode_image("plain text", std::nullopt, &error));
  EXPECT_EQ(error, "不支持的图片格式");
}

TEST(PngCheck, SoundPngsPassAndBrokenOnesAreRefusedWithoutDecoding) {
  const std::string good = test_support::pattern_image(32, 16);
  std::string error;
  const auto size = check_png(good, &error);
  ASSERT_TRUE(size) << error;
  EXPECT_EQ(size->width, 32u);
  EXPECT_EQ(size->height, 16u);
  EXPECT_TRUE(check_png(good + "trailing bytes", &error)) << "what follows IEND is ignored, as decoders do";

  std::string flipped = good;
  flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x10);
  std::string bad_type = good;
  // Offset 25 is 8 signature bytes, 8 of chunk length and type, 8 of width and height, and the bit
  // depth. The chunk's CRC no longer fits either, yet the expected message is the one for an
  // invalid header, so the fields are judged before the CRC.
  bad_type[25] = 5;  // colour type 5 does not exist
  // IEND takes 12 bytes: length, type and CRC, with no data.
  const std::string no_end = good.substr(0, good.size() - 12);
  std::string no_data("\x89PNG\r\n\x1a\n", 8);
  // The 25 bytes after the signature are the whole IHDR chunk. Every chunk left is intact, so only
  // the absence of IDAT can cause the refusal.
  no_data += good.substr(8, 25) + good.substr(good.size() - 12);
  const struct {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"not a PNG", test_support::pattern_image(4, 4, "jpeg"), "不是有效的 PNG 图片"},
      {"text", "not a png", "不是有效的 PNG 图片"},
      {"a colour type that does not exist", bad_type, "不是有效的 PNG 图片"},
      {"too large", test_support::png_header_only(40000, 40000), "图片过大（40000×40000），无法处理"},
      {"cut short", good.substr(0, good.size() - 20), "PNG 图片已损坏"},
      {"without IEND", no_end, "PNG 图片已损坏"},
      {"a changed byte (CRC)", flipped, "PNG 图片已损坏"},
      {"no image data", no_data, "PNG 图片已损坏"},
      {"the header alone", test_support::png_header_only(20, 20), "PNG 图片已损坏"},
  };
  for (const auto& c : cases) {
    // Neighbouring rows expect the same text, so a message left from the row before could hide a
    // missing one.
    error.clear();
    EXPECT_FALSE(check_png(c.bytes, &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(ImageCodec, DecodesEveryInputFormatAndDropsAlphaForJpeg) {
  for (const char* type : {"png", "jpeg", "bmp", "tiff"}) {
    std::string error;
    auto image = decode_image(test_support::pattern_image(32, 16, type), std::nullopt, &error);
    ASSERT_TRUE(image) << type << ": " << error;
    EXPECT_EQ(image->width(), 32u);
    EXPECT_EQ(image->height(), 16u);
  }
  std::string error;
  auto image = decode_image(test_support::pattern_image(32, 16, "png", true, 10), ImageFormat::png, &error);
  ASSERT_TRUE(image);
  auto jpeg = image->encode_jpeg_rgb(92, &error);
  ASSERT_TRUE(jpeg);
  const auto pixels = test_support::decode_pixels(*jpeg);
  ASSERT_EQ(pixels.width, 32);
  // Colours kept as stored, not blended with a background: pixel (31, 15)
  // was (31, 15, 46) at alpha 10.
  const std::size_t at = (15 * 32 + 31) * 4;
  // The tolerance allows for JPEG loss and still tells blending apart: at alpha 10, red 31 would
  // come out near 1 on black and near 246 on white.
  EXPECT_NEAR(std::uint8_t(pixels.rgba[at]), 31, 6);
  EXPECT_NEAR(std::uint8_t(pixels.rgba[at + 2]), 46, 6);
  EXPECT_EQ(std::uint8_t(pixels.rgba[at + 3]), 255);
}

}  // namespace
