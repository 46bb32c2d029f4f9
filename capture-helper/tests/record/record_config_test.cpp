// Decoding of the recording configuration.
#include <gtest/gtest.h>

#include "record/record_config.h"

namespace record {
namespace {

// Checks that JSON text decodes into either a RecordConfig or a ConfigError. Texts that must be
// accepted go through this helper, which reports the decoder's description as a test failure and
// then returns a default configuration, so the caller's checks still have an object to look at.
// Texts that must be refused go to decode_record_config directly, since there the error is the
// expected result.
RecordConfig decode_ok(const std::string& text) {
  auto result = decode_record_config(text);
  const auto* error = std::get_if<ConfigError>(&result);
  EXPECT_EQ(error, nullptr) << text << ": " << (error ? error->description : "");
  return error ? RecordConfig{} : std::get<RecordConfig>(result);
}

TEST(RecordConfig, FullConfigurationAsTheMainProgramWritesIt) {
  // Display, window and rectangle are given together and all three are kept: decoding does not
  // choose between them.
  const RecordConfig c = decode_ok(
      R"({"codec":"h264","displayId":354,"excludePids":[1234],"fps":30,"micDeviceId":"","microphone":true,)"
      R"("output":"/tmp/raw/a.mov","quality":"high","rect":{"height":300.0,"width":400.0,"x":100.0,"y":50.5},)"
      R"("showCursor":false,"systemAudio":true,"windowId":77})");
  EXPECT_EQ(c.output, "/tmp/raw/a.mov");
  EXPECT_EQ(c.display_id, 354u);
  EXPECT_EQ(c.window_id, 77u);
  // ASSERT rather than EXPECT, since the lines below dereference the rectangle.
  ASSERT_TRUE(c.rect);
  EXPECT_DOUBLE_EQ(c.rect->x, 100.0);
  EXPECT_DOUBLE_EQ(c.rect->y, 50.5);
  EXPECT_DOUBLE_EQ(c.rect->width, 400.0);
  EXPECT_DOUBLE_EQ(c.rect->height, 300.0);
  EXPECT_EQ(c.fps, 30);
  EXPECT_EQ(c.show_cursor, false);
  EXPECT_EQ(c.codec, "h264");
  EXPECT_EQ(c.quality, "high");
  EXPECT_EQ(c.system_audio, true);
  EXPECT_EQ(c.microphone, true);
  EXPECT_EQ(c.mic_device_id, "");
  ASSERT_TRUE(c.exclude_pids);
  EXPECT_EQ(*c.exclude_pids, std::vector<std::int32_t>{1234});
}

TEST(RecordConfig, AbsentNullAndUnknownKeysLeaveDefaults) {
  // A null counts as absent, whatever type the key normally takes. Keys are case-sensitive, so
  // "Output" is just another unknown key and its number neither replaces "x.mov" nor causes a type
  // error.
  const RecordConfig c = decode_ok(R"({"output":"x.mov","fps":null,"rect":null,"future":{"a":1},"Output":5})");
  EXPECT_EQ(c.output, "x.mov");
  EXPECT_FALSE(c.fps);
  EXPECT_FALSE(c.rect);
  EXPECT_FALSE(c.display_id);
  EXPECT_FALSE(c.window_id);
  EXPECT_FALSE(c.show_cursor);
  EXPECT_FALSE(c.output_scale);
}

TEST(RecordConfig, WholeNumbersWrittenWithAFractionAreIntegers) {
  // 30.0 passes because its fraction is zero, while 30.5 is refused below. 4294967295 is the
  // largest unsigned 32-bit value; one more is refused.
  EXPECT_EQ(decode_ok(R"({"output":"x","fps":30.0,"displayId":4294967295})").fps, 30);
  EXPECT_EQ(decode_ok(R"({"output":"x","fps":500})").fps, 500);  // the range is the recorder's business
  // The reverse also holds: a field kept as a double accepts a number written without a fraction.
  EXPECT_DOUBLE_EQ(*decode_ok(R"({"output":"x","outputScale":3})").output_scale, 3.0);
  EXPECT_DOUBLE_EQ(decode_ok(R"({"output":"x","rect":{"x":1,"y":2,"width":3,"height":4}})").rect->height, 4.0);
}

TEST(RecordConfig, RefusesWhatDoesNotDecode) {
  // Most objects here carry a valid output, so the other key alone must cause the refusal. Types
  // are not converted: true is no number, 1 is no boolean and "30" is no integer. 1e30 is whole
  // but too large, and 2147483648 is one past the signed 32-bit maximum. The last entry is an
  // ordinary literal because a raw string would keep \xff as four characters.
  const char* bad[] = {
      "",                                               // no text at all
      "not json",                                       //
      "[]",                                             // not an object
      "{}",                                             // no output
      R"({"output":null})",                             //
      R"({"output":42})",                               //
      R"({"output":"x","fps":30.5})",                   // not an integer
      R"({"output":"x","fps":"30"})",                   //
      R"({"output":"x","fps":1e30})",                   // does not fit
      R"({"output":"x","displayId":-1})",               // unsigned 32-bit
      R"({"output":"x","displayId":4294967296})",       //
      R"({"output":"x","windowId":true})",              //
      R"({"output":"x","rect":{"x":0,"y":0,"width":10}})",  // a key missing
      R"({"output":"x","rect":{"x":0,"y":0,"width":10,"height":"10"}})",
      R"({"output":"x","rect":[0,0,10,10]})",           //
      R"({"output":"x","showCursor":"yes"})",           //
      R"({"output":"x","systemAudio":1})",              //
      R"({"output":"x","codec":1})",                    //
      R"({"output":"x","micDeviceId":false})",          //
      R"({"output":"x","excludePids":[1,"2"]})",        //
      R"({"output":"x","excludePids":[2147483648]})",   //
      R"({"output":"x","excludePids":5})",              //
      R"({"output":"x","outputScale":"1"})",            //
      R"({"output":"x"} trailing)",                     //
      "{\"output\":\"\xff\xfe\"}",                       // not UTF-8
  };
  for (const char* text : bad) {
    auto result = decode_record_config(text);
    // get_if gives null when the result holds a RecordConfig, meaning the text was accepted. The
    // ASSERT then ends the test, so later entries are not tried.
    const auto* error = std::get_if<ConfigError>(&result);
    ASSERT_NE(error, nullptr) << "accepted: " << text;
    // Only the presence of a description is required, which leaves its wording free to change.
    EXPECT_FALSE(error->description.empty()) << text;
  }
}

}  // namespace
}  // namespace record
