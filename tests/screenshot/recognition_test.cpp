// Recognition through the commands with the real capture helper: a fixture
// with Chinese and English lines and a QR code, made at test time with
// ImageMagick and qrencode, an empty image, and bytes that are no image.
#include <gtest/gtest.h>

#include "../base/temp_folder.h"
#include "../commands/command_test_support.h"
#include "base/child_process.h"
#include "image_fixtures.h"
#include "recorder/helper_path.h"

namespace {

namespace fs = std::filesystem;

// Runs the commands against the real helper. The fixture image is shared by the whole suite, while
// the environment override is set anew for each test.
class RecognitionTest : public test_support::CommandTest {
 protected:
  static void SetUpTestSuite() {
    folder = new test_support::TempDir;
    const fs::path qr = folder->path() / "qr.png";
    fixture = folder->path() / "fixture.png";
    // The QR code has to exist first, because the next command lays it over the canvas at 700,60,
    // to the right of the two text lines.
    run({"qrencode", "-o", qr.string(), "-s", "6", "-m", "2", "https://ombrel.example/票据?id=42"});
    run({"convert", "-size", "1000x360", "xc:white", "-font", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
         "-pointsize", "48", "-fill", "black", "-annotate", "+40+90", "你好世界", "-annotate", "+40+180",
         "Hello Ombrel 2026", qr.string(), "-geometry", "+700+60", "-composite", fixture.string()});
  }
  static void TearDownTestSuite() { delete folder; }

  // ASSERT macros return without a value, so this has to be a void function.
  static void run(const std::vector<std::string>& argv) {
    std::string error;
    auto done = base::run_process(argv, &error);
    ASSERT_TRUE(done) << argv[0] << ": " << error;
    ASSERT_TRUE(done->status.success()) << argv[0] << ": " << done->err;
  }

  // Parsing with exceptions turned off gives a discarded value for a broken body, so the caller's
  // comparison fails instead of the test ending in a throw.
  nlohmann::json answer_json(const Outcome& out) {
    EXPECT_TRUE(out.answer && out.answer->kind == shell::IpcAnswer::Kind::json) << (out.answer ? out.answer->body : "");
    return out.answer ? nlohmann::json::parse(out.answer->body, nullptr, false) : nlohmann::json();
  }
  void expect_no_work_files() {
    // The folder may never have been made, which counts as no files left just as an empty one
    // does.
    const fs::path shots = dir_.path() / "data/shots";
    if (!fs::exists(shots)) return;
    EXPECT_EQ(std::distance(fs::directory_iterator(shots), fs::directory_iterator{}), 0);
  }

  static inline test_support::TempDir* folder = nullptr;
  static inline fs::path fixture;
  ScopedEnv helper{recorder::helper_override_variable, OMBREL_BIN_DIR "/qelvar-capture"};
};

TEST_F(RecognitionTest, ReadsChineseAndEnglishLinesAndAQrCode) {
  const auto doc = answer_json(call_with_bytes("shot_ocr", read_file(fixture)));
  // nlohmann::json sorts the keys of its objects, so this comparison cannot see their order. The
  // raw body is checked below for that.
  EXPECT_EQ(doc.dump(), nlohmann::json::parse(R"({"ok": true, "text": "你好世界\nHello Ombrel 2026",
      "codes": [{"type": "QR", "payload": "https://ombrel.example/票据?id=42"}], "message": ""})").dump());
  // The keys in their order, as the pages read them.
  const auto again = call("ocr_image", nlohmann::json{{"path", fixture.string()}}.dump());
  ASSERT_TRUE(again.answer);
  EXPECT_TRUE(again.answer->body.starts_with(R"({"ok":true,"text":"你好世界\nHello Ombrel 2026","codes":[{"type":"QR",)"))
      << again.answer->body;
  expect_no_work_files();
}

TEST_F(RecognitionTest, NothingToReadAndNoImageAreResultsNotFailures) {
  // A readable image without text or codes is a success with empty fields.
  auto doc = answer_json(call_with_bytes("shot_ocr", test_support::pattern_image(120, 80, "png", false)));
  EXPECT_EQ(doc, nlohmann::json::parse(R"({"ok": true, "text": "", "codes": [], "message": ""})"));
  // Bytes that cannot be read as an image still get a JSON answer, with ok false and a message,
  // and the call is not rejected.
  doc = answer_json(call_with_bytes("shot_ocr", "these bytes are no image"));
  EXPECT_EQ(doc, nlohmann::json::parse(R"({"ok": false, "text": "", "codes": [], "message": "无法读取图片"})"));
  expect_no_work_files();
}

// These calls are rejected outright, unlike the unreadable image above: an argument of the wrong
// type, a file that cannot be read, and a helper that cannot be started.
TEST_F(RecognitionTest, FailuresOfItsOwnRejectTheCall) {
  EXPECT_EQ(test_support::rejection_of(call("shot_ocr", R"({"image": 1})").answer), "无效的图片数据");
  // Only the start is compared, as the text goes on with the reason for the failure.
  EXPECT_TRUE(test_support::rejection_of(call("ocr_image", R"({"path": "/nonexistent/x.png"})").answer)
                  .starts_with("无法读取文件 /nonexistent/x.png："));
  // Hides the fixture's override for the rest of this test.
  ScopedEnv missing{recorder::helper_override_variable, "/nonexistent/qelvar-capture"};
  EXPECT_EQ(test_support::rejection_of(call_with_bytes("shot_ocr", "x").answer), "无法运行录制助手");
  // A helper that could not be started must leave no work file behind either.
  expect_no_work_files();
}

}  // namespace
