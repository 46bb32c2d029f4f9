/*
 * Tests for the strict JSON reader, the JSON writer, the float texts and the UTF-8 helpers. The
 * reader is checked for what it refuses, such as comments, trailing commas, broken UTF-8, repeated
 * keys and deep nesting. The writer is checked byte by byte, since its exact output matters here,
 * and unlike the reader it repairs broken text instead of refusing it. Many cases are tables whose
 * inputs are written as raw bytes, so an editor or formatter must not alter them.
 */
#include "base/json_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(ParseJsonStrict, AcceptsOneValueWithTrailingWhiteSpaceOnly) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"{}", true},
      {" \t\r\n{\"a\": [1, 2]} \n\n\t\r", true},
      {"42", true},
      {"{} x", false},
      {"{}{}", false},
      {"{} {}", false},
      {"{\"a\": 1,}", false},
      {"[1, 2,]", false},
      {"{\"a\": 1", false},
      {"", false},
      {"   ", false},
      {"/* c */ {}", false},
      {"{} // c", false},
      {"{\"a\": \"\xff\"}", false},
      {"{\"a\": \"\xe4\xb8\"}", false},
      {"{\"a\": \"中文\"}", true},
      {"\xEF\xBB\xBF{}", false},  // a byte-order mark is not white space
  };
  for (const Case& c : cases) {
    // Fresh for every case, so a message left by an earlier one cannot pass for this one. It must
    // be filled exactly when no value comes back.
    std::string error;
    const auto value = base::parse_json_strict(c.text, &error);
    EXPECT_EQ(value.has_value(), c.ok) << c.text;
    EXPECT_EQ(error.empty(), c.ok) << c.text << " → " << error;
  }
}

TEST(ParseJsonStrict, RefusesNestingTooDeepToCopySafely) {
  // Copying a parsed value recurses once per level; a page could otherwise
  // take the program down with a few hundred kilobytes of brackets.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  std::string error;
  EXPECT_FALSE(base::parse_json_strict(deep, &error));
  EXPECT_EQ(error, "JSON 嵌套过深");
  // The limit lies somewhere from 500 levels, which must still parse, to below 200000, which must
  // not.
  const std::string fine = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(base::parse_json_strict(fine));
}

// Without a rule of the caller's, a repeated key at the top level is an error that names the key.
// Deeper down the last value wins, also for objects inside arrays, so k ends as 2 and z as 5.
TEST(ParseJsonStrict, RefusesRepeatedTopLevelKeysButLetsNestedOnesReplace) {
  std::string error;
  EXPECT_FALSE(base::parse_json_strict(R"({"a": 1, "b": 2, "a": 3})", &error));
  EXPECT_NE(error.find("\"a\""), std::string::npos) << error;

  const auto nested = base::parse_json_strict(R"({"o": {"k": 1, "k": 2}, "l": [{"z": 1, "z": 5}]})");
  ASSERT_TRUE(nested);
  EXPECT_EQ((*nested)["o"]["k"], 2);
  EXPECT_EQ((*nested)["l"][0]["z"], 5);
}

TEST(ParseJsonStrict, RuleSeesThePathOfTheObject) {
  std::vector<std::vector<std::string>> seen;
  // The rule gets the path of the enclosing object and the repeated key. Returning false accepts
  // the repeat, true refuses the whole text. Here it only records, with the key appended to the
  // path.
  const base::DuplicateKeyRule record = [&](const std::vector<std::string>& path, const std::string& key) {
    seen.push_back(path);
    seen.back().push_back(key);
    return false;
  };
  const auto value = base::parse_json_strict(
      R"({"t": 1, "t": 2, "o": {"k": 1, "k": 2, "deep": {"d": 1, "d": 2}}, "l": [0, {"e": 1, "e": 2}]})", nullptr,
      record);
  ASSERT_TRUE(value);
  // One entry for each repeat, in document order. The top level has an empty path, and an array
  // index appears as text: the object with "e" is element "1" of "l".
  const std::vector<std::vector<std::string>> expected = {
      {"t"}, {"o", "k"}, {"o", "deep", "d"}, {"l", "1", "e"}};
  EXPECT_EQ(seen, expected);

  const base::DuplicateKeyRule refuse_in_deep = [](const std::vector<std::string>& path, const std::string&) {
    return path == std::vector<std::string>{"o", "deep"};
  };
  // The caller's rule decides alone: the repeated k sits at path "o", not "o", "deep", and passes.
  EXPECT_TRUE(base::parse_json_strict(R"({"o": {"k": 1, "k": 2}})", nullptr, refuse_in_deep));
  EXPECT_FALSE(base::parse_json_strict(R"({"o": {"deep": {"d": 1, "d": 2}}})", nullptr, refuse_in_deep));
}

TEST(ParseJsonStrict, OrderedFormKeepsMemberOrder) {
  // Keys out of alphabetical order on purpose; the plain json type would sort "a" before "z".
  const auto value = base::parse_ordered_json_strict(R"({"z": 1, "a": {"y": 2, "b": 3}})");
  ASSERT_TRUE(value);
  EXPECT_EQ(base::dump_json(*value), R"({"z":1,"a":{"y":2,"b":3}})");
}

TEST(DumpJson, LaysOutLikeNlohmannForValuesWithoutFloats) {
  const ordered_json value = ordered_json::parse(
      R"({"s": "x", "n": -3, "u": 7, "b": true, "z": null, "e": {}, "a": [], "o": {"k": [1, {"q": "w"}]}})");
  // The library's own output is the expected value, so indentation, empty containers and
  // separators must match it at both widths and in the compact form.
  EXPECT_EQ(base::dump_json(value, 2), value.dump(2));
  EXPECT_EQ(base::dump_json(value, 4), value.dump(4));
  EXPECT_EQ(base::dump_json(value), value.dump());
}

TEST(DumpJson, EscapesOnlyWhatJsonRequires) {
  const json value = std::string("q\" b\\ \b\f\n\r\t \x01\x1f \x7f 中文 😀");
  EXPECT_EQ(base::dump_json(value), "\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f \x7f 中文 😀\"");
}

TEST(DumpJson, ReplacesBrokenUtf8InsteadOfFailing) {
  // The library's own dump throws on such text by default. Keys are repaired as well as values,
  // and the cut three-byte character gives one replacement, not one for each byte.
  const json value = {{"k\xff", std::string("a\xe4\xb8z")}};
  EXPECT_EQ(base::dump_json(value), "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBDz\"}");
}

TEST(DumpJson, WritesFloatsShortestWithPointZeroAndNonFiniteAsNull) {
  // A whole double keeps its ".0", so 100.0 stays distinguishable from the integer 100 at the end.
  // The sum 0.1 + 0.2 needs all 17 digits to read back as the same double, and negative zero keeps
  // its sign.
  const ordered_json value = {{"i", 100.0},
                              {"f", 20.5},
                              {"t", 0.1 + 0.2},
                              {"neg", -2.0},
                              {"negzero", -0.0},
                              {"big", 1e21},
                              {"tiny", 5e-324},
                              {"nan", std::nan("")},
                              {"inf", std::numeric_limits<double>::infinity()},
                              {"int", 100}};
  EXPECT_EQ(base::dump_json(value),
            R"({"i":100.0,"f":20.5,"t":0.30000000000000004,"neg":-2.0,"negzero":-0.0,"big":1e+21,)"
            R"("tiny":5e-324,"nan":null,"inf":null,"int":100})");
}

TEST(FloatText, ShortestRoundTripForms) {
  // The two widths differ for whole numbers: the float form writes "1", the double form "100.0".
  // Neither has a text for NaN or infinity, so both answer "null".
  EXPECT_EQ(base::f32_text(0.1f), "0.1");
  EXPECT_EQ(base::f32_text(1.0f), "1");
  EXPECT_EQ(base::f32_text(0.75f), "0.75");
  EXPECT_EQ(base::f32_text(1e-7f), "1e-07");
  EXPECT_EQ(base::f32_text(16777216.0f), "16777216");
  EXPECT_EQ(base::f32_text(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(base::f32_text(-std::numeric_limits<float>::infinity()), "null");

  EXPECT_EQ(base::f64_text(100.0), "100.0");
  EXPECT_EQ(base::f64_text(0.1), "0.1");
  EXPECT_EQ(base::f64_text(1e21), "1e+21");
  EXPECT_EQ(base::f64_text(std::numeric_limits<double>::quiet_NaN()), "null");
  // Compares the number read back, exactly and without tolerance, so any lost digit fails.
  for (const double v : {0.1, 1.0 / 3.0, 123456.789, 1e-10, 2.5e300}) {
    EXPECT_EQ(std::stod(base::f64_text(v)), v);
  }
}

TEST(FloatText, F32ValueDumpsAsTheFloatNotItsWidenedDouble) {
  // 0.1f widened to double is 0.10000000149011612.
  EXPECT_EQ(base::dump_json(json(static_cast<double>(0.1f))), "0.10000000149011612");
  // Values made from a float keep its short text inside a document too: 0.1 rather than the
  // widened digits, 1 without a point, and infinity as null.
  EXPECT_EQ(base::dump_json(json::array({base::f32_value(0.1f), base::f32_value(0.75f), base::f32_value(1.0f),
                                        base::f32_value(0.0f), base::f32_value(1e-7f),
                                        base::f32_value(std::numeric_limits<float>::infinity())})),
            "[0.1,0.75,1,0,1e-07,null]");
}

TEST(Utf8, ReplacesEachBrokenRunByOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // A cut character whose bytes so far are valid counts as one run. Where the second byte is not
  // allowed after the first, the run ends at once and each byte is replaced alone: 0xED cannot be
  // followed by 0xA0, so the surrogate's three bytes give three replacements.
  const Case cases[] = {
      {"plain", "plain"},
      {"中文😀", "中文😀"},
      {"\xff", r},
      {"a\xe4\xb8" "z", "a" + r + "z"},         // cut three-byte character
      {"\xf0\x9f\x98", r},                        // cut four-byte character
      {"\xc0\xaf", r + r},                        // overlong form
      {"\xed\xa0\x80", r + r + r},                // surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},        // beyond U+10FFFF
      {"\x80\x80", r + r},                        // lone continuation bytes
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::replace_invalid_utf8(c.in), c.out) << c.in;
    // Text is valid exactly when the replacement left it unchanged, so one table serves both
    // functions.
    EXPECT_EQ(base::is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  // Only the ends are trimmed; the blank between a and b stays. Text made of nothing but white
  // space becomes empty.
  EXPECT_EQ(base::trim_unicode_white_space("\u3000 \u00a0a b\u2003\n"), "a b");
  EXPECT_EQ(base::trim_unicode_white_space(" \t\u3000 "), "");
  EXPECT_EQ(base::trim_unicode_white_space("\u200bx"), "\u200bx");  // zero-width space is not white space
}

}  // namespace
