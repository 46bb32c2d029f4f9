// Events on their way to a page: names and payloads travel as data, broken
// text is repaired rather than losing the event, and non-JSON is refused.
#include <gtest/gtest.h>

#include "shell/page_event.h"

namespace shell {
namespace {

TEST(PageEvent, PayloadsStayTheTextTheyWere) {
  auto e = make_page_event("rec://state", R"({"phase":"recording","duration":1.25,"micLevel":0.5})");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.value().name, "rec://state");
  EXPECT_EQ(e.value().payload, R"({"phase":"recording","duration":1.25,"micLevel":0.5})");
  EXPECT_EQ(make_page_event("nav", "\"library\"").value().payload, "\"library\"");
  EXPECT_EQ(make_page_event("nav", "").value().payload, "null");
  EXPECT_EQ(make_page_event("x", " [1, 2] ").value().payload, " [1, 2] ");
}

TEST(PageEvent, ScriptLikeTextIsJustData) {
  // Quotes, backslashes, line separators and script end tags go through
  // untouched: nothing is ever spliced into script text.
  std::string payload = R"({"title":"');alert(1);//\u2028</script>","p":"a\\b"})";
  auto e = make_page_event("editor:open", payload);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.value().payload, payload);
  EXPECT_TRUE(make_page_event("a'b\"c</script>", "1").ok());
}

TEST(PageEvent, BrokenUtf8IsReplacedNotFatal) {
  auto e = make_page_event("rec://finished", "{\"name\":\"clip \xff\xfe.mp4\"}");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.value().payload, "{\"name\":\"clip \xEF\xBF\xBD\xEF\xBF\xBD.mp4\"}");
}

TEST(PageEvent, RefusesWhatIsNotAnEvent) {
  for (const char* bad : {"{", "{'a':1}", "undefined", "1 2", "NaN", "[1,]"})
    EXPECT_FALSE(make_page_event("e", bad).ok()) << bad;
  EXPECT_FALSE(make_page_event("", "1").ok());
  EXPECT_FALSE(make_page_event(std::string(257, 'a'), "1").ok());
  EXPECT_TRUE(make_page_event(std::string(256, 'a'), "1").ok());
  EXPECT_FALSE(make_page_event("a\nb", "1").ok());
  EXPECT_FALSE(make_page_event("bad\xff", "1").ok());
}

}  // namespace
}  // namespace shell
