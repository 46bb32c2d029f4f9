// UTF-8 repair, JSON output and the pid-list argument.
#include <gtest/gtest.h>

#include "util/json_output.h"
#include "util/pid_list.h"
#include "util/utf8.h"

namespace {

TEST(Utf8, BrokenSequencesBecomeOneReplacementEach) {
  // A cut-off but so far valid prefix becomes one replacement, while a byte that cannot continue
  // its lead starts a new one. After ED only 80 to 9F may follow, so ED A0 80 gives three. The
  // literal "\xFF" "b" is split because b would otherwise be read as another hex digit.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"设置", "设置"},
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"\xE8\xAE", "\uFFFD"},                    // cut-off three-byte sequence
      {"\xE8\xAE" "x", "\uFFFDx"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},              // overlong
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},    // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // emoji stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::sanitize_utf8(c.in), c.out) << c.in;
    EXPECT_TRUE(util::is_valid_utf8(util::sanitize_utf8(c.in)));
  }
}

TEST(Utf8, Latin1StringsAreConverted) {
  // A Latin-1 byte equals its code point, so E9 becomes the two bytes C3 A9.
  EXPECT_EQ(util::latin1_to_utf8("caf\xE9"), "café");
}

TEST(JsonOutput, DocumentIsPrettySortedAndEndsWithOneLineBreak) {
  nlohmann::json d = {{"y", 1}, {"main", true}, {"height", 2.5}, {"name", "显示器"}};
  const std::string text = util::format_document(d);
  EXPECT_EQ(text, "{\n  \"height\": 2.5,\n  \"main\": true,\n  \"name\": \"显示器\",\n  \"y\": 1\n}\n");
}

TEST(JsonOutput, InvalidUtf8NeverLosesTheDocument) {
  // C3 needs a continuation byte and "(" is none, so only C3 is replaced and the bracket survives.
  nlohmann::json d = nlohmann::json::array({{{"title", std::string("bad \xC3( title")}}});
  const std::string text = util::format_document(d);
  EXPECT_EQ(nlohmann::json::parse(text)[0]["title"], "bad \uFFFD( title");
  const std::string line = util::format_event_line({{"event", "error"}, {"message", std::string("x\xFF")}});
  EXPECT_EQ(line.back(), '\n');
  // The first line break is also the last character, so the event stays on one line.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(nlohmann::json::parse(line)["message"], "x\uFFFD");
}

TEST(PidList, KeepsWholeSignedIntegersOnly) {
  using V = std::vector<std::int32_t>;
  EXPECT_EQ(util::parse_pid_list("12,abc,,+34,-5"), (V{12, 34, -5}));
  EXPECT_EQ(util::parse_pid_list("abc"), V{});
  EXPECT_EQ(util::parse_pid_list(""), V{});
  EXPECT_EQ(util::parse_pid_list(",,"), V{});
  // Both int32 limits are kept and their neighbours dropped, not clamped. The minimum is written
  // as a subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(util::parse_pid_list("2147483647,-2147483648,2147483648,-2147483649"), (V{2147483647, -2147483647 - 1}));
  // Spaces, lone or double signs, exponents and hex each drop their own item, leaving 9.
  EXPECT_EQ(util::parse_pid_list(" 7,8 ,+,-,+-3,1e3,0x10,9"), (V{9}));
}

}  // namespace
