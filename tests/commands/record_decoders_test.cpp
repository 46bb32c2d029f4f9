// The record decoders read every field from its own key.
#include <gtest/gtest.h>

#include "base/json_util.h"
#include "library/export_request.h"
#include "session/begin_request.h"

namespace {

// Dereferences the parse result without looking at it, so the texts in these tests must be valid
// JSON.
nlohmann::json parse(std::string_view text) { return *base::parse_json_strict(text); }

TEST(BeginRequestDecoder, ReadsEveryField) {
  std::string error;
  // Neighbouring fields get different values, so a decoder that reads a wrong key is noticed: the
  // three booleans alternate, and x, y, width and height all differ. The unknown key extra must
  // not disturb it.
  const auto req = session::decode_begin_request(
      parse(R"({"monitorId":"HDMI-1@1920,0","rect":{"x":10,"y":20.5,"width":300,"height":200},"windowId":77,)"
            R"("fps":30,"quality":"ultra","format":"gif","systemAudio":false,"microphone":true,"showCursor":false,"extra":"x"})"),
      {}, &error);
  ASSERT_TRUE(req) << error;
  EXPECT_EQ(req->monitor_id, "HDMI-1@1920,0");
  EXPECT_EQ(req->rect, (session::Rect{10, 20.5, 300, 200}));
  EXPECT_EQ(req->window_id, 77u);
  EXPECT_EQ(req->fps, 30u);
  EXPECT_EQ(req->quality, "ultra");
  EXPECT_EQ(req->format, "gif");
  EXPECT_FALSE(req->system_audio);
  EXPECT_TRUE(req->microphone);
  EXPECT_FALSE(req->show_cursor);
}

TEST(BeginRequestDecoder, AbsentAndNullOptionalFieldsAreEmpty) {
  // The first round leaves the optional fields out and the second sets them to null; both must
  // give an empty optional, not a zero rect or window 0.
  for (const char* optional_part : {"", R"("rect":null,"windowId":null,)"}) {
    std::string error;
    const auto req = session::decode_begin_request(
        parse(std::string("{") + optional_part +
              R"("monitorId":"m","fps":60,"quality":"high","format":"mp4","systemAudio":true,"microphone":false,"showCursor":true})"),
        {}, &error);
    ASSERT_TRUE(req) << error;
    EXPECT_FALSE(req->rect);
    EXPECT_FALSE(req->window_id);
  }
}

TEST(ExportRequestDecoder, ReadsEveryField) {
  std::string error;
  const auto req = library::decode_export_request(
      parse(R"({"source":"/v/a.mp4","output":"/v/a.gif","format":"gif","start":1.25,"end":0,"width":640,"fps":12,)"
            R"("quality":"low","mute":true,"duration":9.5})"),
      {}, &error);
  ASSERT_TRUE(req) << error;
  EXPECT_EQ(req->source, "/v/a.mp4");
  EXPECT_EQ(req->output, "/v/a.gif");
  EXPECT_EQ(req->format, "gif");
  EXPECT_EQ(req->start, 1.25);
  // The decoder passes the 0 through as a number; giving it a meaning is left to whoever uses the
  // record.
  EXPECT_EQ(req->end, 0.0);
  EXPECT_EQ(req->width, 640u);
  EXPECT_EQ(req->fps, 12u);
  EXPECT_EQ(req->quality, "low");
  EXPECT_TRUE(req->mute);
  EXPECT_EQ(req->duration, 9.5);
}

TEST(ExportRequestDecoder, RefusesTheFirstProblemOnly) {
  // A wrong type is reported before a missing field, a repeat before both.
  struct Case {
    const char* text;
    // Paths of keys that occurred more than once in the text. They are passed separately because a
    // parsed object holds each key once and can no longer show the repeat.
    std::vector<std::vector<std::string>> repeated;
    const char* message;
  };
  // The first case has a wrong type and missing fields, and the type is reported. The third adds a
  // repeated output to the same text, and now the repeat is reported although source is still
  // wrong.
  const std::vector<Case> cases = {
      {R"({"source":5})", {}, "invalid type: integer `5`, expected a string"},
      {R"({"source":"/a","output":"/b"})", {}, "missing field `format`"},
      {R"({"source":5})", {{"output"}}, "duplicate field `output`"},
      {R"({"source":"/a","output":"/b","format":"mp4","start":0,"end":1,"quality":"q","mute":false,"width":-3})", {},
       "invalid value: integer `-3`, expected u32"},
      {R"({"source":"/a","output":"/b","format":"mp4","start":0,"end":1,"quality":"q","mute":false,"duration":"9"})",
       {}, "invalid type: string \"9\", expected f64"},
      {R"("text")", {}, "invalid type: string \"text\", expected struct ExportRequest"},
  };
  for (const Case& c : cases) {
    std::string error;
    // Compares the whole message, so a second problem appended to the first would fail as well.
    EXPECT_FALSE(library::decode_export_request(parse(c.text), c.repeated, &error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
  }
  // A repeated key the record does not know is not its concern.
  std::string error;
  // Neither note nor the nested x belongs to the record, so both paths are passed over and
  // decoding succeeds.
  EXPECT_TRUE(library::decode_export_request(
      parse(R"({"source":"/a","output":"/b","format":"mp4","start":0,"end":1,"quality":"q","mute":false})"),
      std::vector<std::vector<std::string>>{{"note"}, {"note", "x"}}, &error))
      << error;
}

}  // namespace
