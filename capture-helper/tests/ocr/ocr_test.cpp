// `ocr` of generated images: Chinese and English UI text rendered with the
// Noto CJK font, a QR code from qrencode, an EAN-13 drawn by ZXing's writer.
// Text is compared with a tolerance for recognition errors.
#include <gtest/gtest.h>
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <fstream>
#include <sstream>

#include "ocr/pix.h"
#include "ocr/recognize.h"
#include "ocr/text_recognizer.h"
#include "support/helper_answer.h"

namespace {

using nlohmann::json;
using test_support::helper_json;
using test_support::shell;
using test_support::TempDir;

// Goes unquoted into shell commands, so the path must not contain spaces.
const std::string kFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Decodes UTF-8 so that a misread Chinese character counts as one error, not three. The lead byte
// gives the length, and the mask keeps its payload bits: 文 is E6 96 87, so n is 3, the mask 0x0F
// leaves 6, and adding six bits twice gives 0x196 and then 0x6587.
std::u32string code_points(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    // The size check keeps a sequence cut off at the end of the string from being read past it.
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += cp;
    i += n;
  }
  return out;
}

// Character error rate: edit distance over code points, relative to `want`.
double error_rate(const std::string& got_text, const std::string& want_text) {
  const auto got = code_points(got_text), want = code_points(want_text);
  // One row of the edit-distance table is enough. After round i, row[j] is the distance between
  // the first i characters of `want` and the first j of `got`.
  std::vector<std::size_t> row(got.size() + 1);
  for (std::size_t j = 0; j <= got.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= want.size(); ++i) {
    // Keeps the value from the previous round one column to the left, which row[j - 1] no longer
    // holds once it is overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= got.size(); ++j) {
      const std::size_t up = row[j];
      // The cheapest of a missing character, an extra one, and a match or substitution.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (want[i - 1] == got[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  // "Setings" for "Settings" is one edit in eight characters, 0.125. An empty `want` divides by 1
  // instead of 0, and a much longer `got` can push the rate above 1.
  return static_cast<double>(row[got.size()]) / static_cast<double>(std::max<std::size_t>(1, want.size()));
}

// Empty text gives no rows, and a newline at the very end adds none.
std::vector<std::string> rows_of(const std::string& text) {
  std::vector<std::string> rows;
  std::stringstream in(text);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

struct Snippet {
  int x, y;  // baseline origin, pixels
  std::string text;
};

// Renders the snippets in black on white.
void render(const std::string& path, int width, int height, int size, const std::vector<Snippet>& snippets,
            const std::string& background = "white") {
  // The background is not quoted here, so a colour such as #f0f0f0 must be passed with its own
  // quotes or the shell would take the # as a comment.
  std::string cmd = "convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:" + background +
                    " -font " + kFont + " -fill '#202020' -pointsize " + std::to_string(size);
  // The text stands in single quotes, so a snippet must not contain one.
  for (const auto& s : snippets)
    cmd += " -annotate +" + std::to_string(s.x) + "+" + std::to_string(s.y) + " '" + s.text + "'";
  shell(cmd + " " + path);
}

// Boxes are fractions of the image size, so position and extent must each lie between 0 and 1, and
// so must their sum.
void expect_boxes_inside_and_in_order(const json& lines) {
  double last_center = -1;
  for (const auto& l : lines) {
    for (const char* k : {"x", "y", "w", "h"}) {
      EXPECT_GE(l[k].get<double>(), 0.0) << l;
      EXPECT_LE(l[k].get<double>(), 1.0) << l;
    }
    // The small allowance is for rounding in the sum.
    EXPECT_LE(l["x"].get<double>() + l["w"].get<double>(), 1.0 + 1e-9);
    EXPECT_LE(l["y"].get<double>() + l["h"].get<double>(), 1.0 + 1e-9);
    const double center = l["y"].get<double>() + l["h"].get<double>() / 2;
    EXPECT_GT(center, last_center - l["h"].get<double>() / 2) << l;  // never a row above the last
    last_center = center;
  }
}

TEST(Ocr, MixedChineseAndEnglishUiTextAtSeveralSizes) {
  for (int size : {14, 20, 28}) {
    SCOPED_TRACE("size " + std::to_string(size));
    TempDir dir;
    // Baselines are three text sizes apart: 42 pixels at size 14, in an image 210 high.
    const int row = size * 3;
    const std::vector<Snippet> snippets = {
        {20, row, "文件 编辑 视图"},           {520, row, "Settings"},
        {20, 2 * row, "录制屏幕视频 Record screen"},
        {20, 3 * row, "保存截图到桌面"},       {520, 3 * row, "取消 Cancel"},
        {20, 4 * row, "The quick brown fox"},
    };
    // Given bottom-up to the engine, the answer must still read top-down.
    render(dir.file("ui.png"), 900, 5 * row, size, snippets);
    const json answer = helper_json({"ocr", dir.file("ui.png")});
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_FALSE(answer.contains("message"));
    EXPECT_EQ(answer["codes"], json::array());
    const auto rows = rows_of(answer["text"]);
    // Pieces far apart on a row are joined by two spaces, and spaces between Chinese characters
    // are gone. The limit of 0.2 allows three wrong characters in the 19 of the last row (0.158),
    // but not four.
    const std::vector<std::string> want = {"文件编辑视图  Settings", "录制屏幕视频 Record screen",
                                           "保存截图到桌面  取消 Cancel", "The quick brown fox"};
    // Must stop the test on a mismatch, since the loop below indexes `rows` by the size of `want`.
    ASSERT_EQ(rows.size(), want.size()) << answer["text"];
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_LE(error_rate(rows[i], want[i]), 0.2) << rows[i];
    expect_boxes_inside_and_in_order(answer["lines"]);
    // "Settings" is a line of its own, on the first row, at its place.
    bool found = false;
    for (const auto& l : answer["lines"]) {
      // Needs an exact reading, unlike the rows above, which allow some errors.
      if (l["text"] != "Settings") continue;
      found = true;
      EXPECT_NEAR(l["x"].get<double>(), 520.0 / 900, 0.02);
      // The bottom of the box should be near the first baseline, at row / (5 * row) = 0.2 for
      // every size; 0.05 is a quarter of the row spacing.
      EXPECT_NEAR(l["y"].get<double>() + l["h"].get<double>(), static_cast<double>(row) / (5 * row), 0.05);
    }
    EXPECT_TRUE(found) << answer["lines"];
  }
}

TEST(Ocr, AFullHdScreenshotReadsRowByRow) {
  TempDir dir;
  std::vector<Snippet> snippets;
  std::string expected;
  // One item to each row, 40 pixels apart, at changing x: item 1 starts at 640, item 2 at 1240,
  // item 3 at 40. Order must come from the height alone.
  for (int i = 1; i <= 24; ++i) {
    const std::string text = "第" + std::to_string(i) + "项 设置 录制 Record item " + std::to_string(i);
    snippets.push_back({40 + (i % 3) * 600, 40 * i, text});
    // Spaces between Chinese characters are left out, as in the recognised text. The std::string
    // is needed because two string literals cannot be added.
    expected += (i > 1 ? "\n" : "") + std::string("第") + std::to_string(i) + "项设置录制 Record item " +
                std::to_string(i);
  }
  render(dir.file("screen.png"), 1920, 1080, 16, snippets, "'#f0f0f0'");
  const json answer = helper_json({"ocr", dir.file("screen.png")});
  ASSERT_EQ(answer["ok"], true) << answer;
  // Counted separately, because two rows run together would cost the error rate hardly more than a
  // single edit.
  EXPECT_EQ(rows_of(answer["text"]).size(), 24u) << answer["text"];
  EXPECT_LE(error_rate(answer["text"], expected), 0.1) << answer["text"];
  expect_boxes_inside_and_in_order(answer["lines"]);
}

// Writes the barcode as a plain-text PBM, where 1 is black. The header takes the size from the
// matrix itself, and the file is closed on return, before convert reads it.
void write_ean13(const std::string& path, const std::string& digits) {
  const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::EAN13).encode(digits, 380, 120);
  std::ofstream out(path);
  out << "P1\n" << bits.width() << " " << bits.height() << "\n";
  for (int y = 0; y < bits.height(); ++y) {
    for (int x = 0; x < bits.width(); ++x) out << (bits.get(x, y) ? "1 " : "0 ");
    out << "\n";
  }
}

TEST(Ocr, QrAndEan13CodesWithTextBesideThem) {
  TempDir dir;
  // The last digit is the check digit. Of the first twelve, those in odd places add up to 20 and
  // those in even places to 23; 20 + 3 * 23 = 89, and 1 more makes a multiple of ten.
  write_ean13(dir.file("ean.pbm"), "4006381333931");
  shell("qrencode -s 6 -m 4 -o " + dir.file("qr.png") + " 'https://example.com/录制?id=42'");
  shell("convert -size 1000x420 xc:white " + dir.file("qr.png") + " -geometry +20+20 -composite " +
        dir.file("ean.pbm") + " -geometry +480+60 -composite -font " + kFont +
        " -fill black -pointsize 24 -annotate +480+360 '扫码下载 Download' " + dir.file("codes.png"));
  const json answer = helper_json({"ocr", dir.file("codes.png")});
  ASSERT_EQ(answer["ok"], true) << answer;
  json codes = answer["codes"];
  // Sorted by type so that the comparison does not depend on the order in which the codes were
  // found.
  std::sort(codes.begin(), codes.end(), [](const json& a, const json& b) { return a["type"] < b["type"]; });
  EXPECT_EQ(codes, (json{{{"type", "EAN13"}, {"payload", "4006381333931"}},
                         {{"type", "QR"}, {"payload", "https://example.com/录制?id=42"}}}));
  EXPECT_NE(answer["text"].get<std::string>().find("Download"), std::string::npos) << answer["text"];
}

TEST(Ocr, CodesWithoutTextAndImagesWithoutAnythingGiveEmptyLists) {
  TempDir dir;
  // The bytes 0, 1, 2, FF, FE and FD are not text. A QR code holding them is expected to be left
  // out of `codes`, not reported with a damaged payload.
  shell("printf '\\000\\001\\002\\377\\376\\375' | qrencode -8 -s 6 -o " + dir.file("binary.png"));
  shell("convert -size 300x200 xc:white " + dir.file("blank.png"));
  for (const auto& name : {"binary.png", "blank.png"}) {
    const json answer = helper_json({"ocr", dir.file(name)});
    // Compares the complete answer, so the empty lists must be present and no message may be
    // added.
    EXPECT_EQ(answer, (json{{"ok", true}, {"text", ""}, {"lines", json::array()}, {"codes", json::array()}})) << name;
  }
}

TEST(Ocr, EveryCommonImageFormatIsRead) {
  TempDir dir;
  render(dir.file("src.png"), 500, 90, 28, {{20, 55, "录制 Record"}});
  // Making white transparent leaves a-alpha.png with dark text on no background at all; it must
  // read like the others.
  shell("cd " + dir.path() + " && convert src.png a.jpg && convert src.png a.bmp && convert src.png a.tiff && "
        "convert src.png -transparent white a-alpha.png && convert src.png -type Grayscale a-grey.png && "
        "convert src.png -colors 8 a-palette.png");
  for (const auto& name : {"a.jpg", "a.bmp", "a.tiff", "a-alpha.png", "a-grey.png", "a-palette.png"}) {
    const json answer = helper_json({"ocr", dir.file(name)});
    ASSERT_EQ(answer["ok"], true) << name << answer;
    EXPECT_LE(error_rate(answer["text"], "录制 Record"), 0.2) << name << ": " << answer["text"];
  }
}

// Lines of several lengths and sizes, small ones (enlarged before they are
// read) and large ones, Chinese and English, several to a row.
std::string render_mixed_lines(const TempDir& dir) {
  const std::string path = dir.file("mixed.png");
  shell("convert -size 1200x520 xc:white -font " + kFont + " -fill '#202020'" +
        " -pointsize 13 -annotate +20+40 '文件 编辑 视图 Settings' -annotate +700+40 'OK'" +
        " -pointsize 16 -annotate +20+100 '录制屏幕视频 Record the whole screen at 60 fps'" +
        " -pointsize 30 -annotate +20+180 '保存截图到桌面 Save'" +
        " -pointsize 12 -annotate +20+240 '取消' -annotate +400+240 'Cancel the recording and keep nothing'" +
        " -pointsize 44 -annotate +20+330 'Ombrel 设置'" +
        " -pointsize 18 -annotate +20+420 'The quick brown fox jumps over the lazy dog 0123456789'" +
        " -pointsize 14 -annotate +20+480 '第24项 快捷键 Shortcut' -alpha off -type TrueColor " + path);
  return path;
}

// As JSON the lines can be compared and printed as a whole. The coordinates are compared exactly,
// without tolerance.
nlohmann::json lines_json(const std::vector<ocr::Line>& lines) {
  json out = json::array();
  for (const auto& l : lines) out.push_back({{"text", l.text}, {"x", l.x}, {"y", l.y}, {"w", l.w}, {"h", l.h}});
  return out;
}

// Each line is read on its own, whichever engine takes it: one engine
// reading every line after the other, or several sharing them out, must
// give the same lines, texts and boxes alike.
TEST(Ocr, TheLinesReadDoNotDependOnHowManyEnginesReadThem) {
  TempDir dir;
  ocr::PixPtr image(pixRead(render_mixed_lines(dir).c_str()));
  ASSERT_TRUE(image);
  std::string error;
  // The last argument is the number of engines; the reading by one is the reference for the
  // others.
  const auto alone = ocr::recognize_text(image.get(), error, 1);
  ASSERT_TRUE(alone) << error;
  // Nine pieces of text are drawn, so one may be missed or merged. The check keeps two nearly
  // empty results from passing as equal.
  ASSERT_GE(alone->size(), 8u) << lines_json(*alone);
  for (int engines : {2, 4}) {
    const auto shared = ocr::recognize_text(image.get(), error, engines);
    ASSERT_TRUE(shared) << error;
    EXPECT_EQ(lines_json(*shared), lines_json(*alone)) << engines << " engines";
  }
}

// The helper loads its engines without the legacy engine's ambiguity
// table (a loader of Tesseract's replaced in the `ocr` module); this test
// program links the library as it comes. Both must give one answer.
TEST(Ocr, TheHelperReadsAsTheLibraryDoesWithItsFullTables) {
  TempDir dir;
  const std::string path = render_mixed_lines(dir);
  // Puts a QR code into the same image, overwriting it, so that codes are compared as well as
  // text.
  shell("qrencode -s 5 -o " + dir.file("qr.png") + " 'https://example.com/设置' && convert " + path + " " +
        dir.file("qr.png") + " -geometry +900+300 -composite " + path);
  const json helper = helper_json({"ocr", path});
  ASSERT_EQ(helper["ok"], true) << helper;
  // Serialised answers are equal only if every text, box and code is the same.
  EXPECT_EQ(helper.dump(), ocr::recognize(path).dump());
  // Equal answers could both lack the code, so its presence is checked too.
  EXPECT_EQ(helper["codes"].size(), 1u) << helper;
}

// Every engine falls back to English alone when the Chinese model is not
// there, also those started once the lines are known.
TEST(Ocr, WithoutTheChineseModelTheEnglishTextIsStillRead) {
  TempDir dir;
  render(dir.file("a.png"), 700, 200, 20,
         {{10, 40, "Record screen"}, {10, 100, "Save the picture"}, {10, 160, "Cancel"}});
  // The folder given as TESSDATA_PREFIX holds the English model and no Chinese one.
  shell("ln -s /usr/share/tesseract-ocr/5/tessdata/eng.traineddata " + dir.file("eng.traineddata"));
  const json answer = helper_json({"ocr", dir.file("a.png")}, {{"TESSDATA_PREFIX", dir.path()}});
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_LE(error_rate(answer["text"], "Record screen\nSave the picture\nCancel"), 0.1) << answer["text"];
}

TEST(Ocr, AMissingModelFailsTheRecognitionWithItsReason) {
  TempDir dir;
  render(dir.file("a.png"), 300, 80, 20, {{10, 50, "Record"}});
  // Here the folder holds only the picture, so not even the English model can be loaded.
  const json answer = helper_json({"ocr", dir.file("a.png")}, {{"TESSDATA_PREFIX", dir.path()}});
  // Exactly `ok` and `message`: a failure carries no text, lines or codes, not even empty ones.
  ASSERT_EQ(answer.size(), 2u) << answer;
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["message"].get<std::string>().rfind("识别失败：", 0), 0u) << answer;
}

}  // namespace
