// The media commands through the dispatcher, as a page calls them.
#include <gtest/gtest.h>

#include "../commands/command_test_support.h"
#include "base/json_util.h"
#include "media_fixtures.h"

namespace {

using test_support::CommandTest;
using test_support::MediaFixtures;
using test_support::rejection_of;

using ProbeMediaCommand = CommandTest;

// Probes a good movie, a path that is not absolute and a movie cut in half, and checks the
// answer's fields or the text of the rejection.
TEST_F(ProbeMediaCommand, AnswersTheMediaInfoOrRejectsWithTheProbeText) {
  const std::string movie = MediaFixtures::get().two_audio();
  const auto out = call("probe_media", base::dump_json(nlohmann::json{{"path", movie}}));
  ASSERT_TRUE(out.answer);
  ASSERT_EQ(out.answer->kind, shell::IpcAnswer::Kind::json) << out.answer->body;
  // Parsed with the order kept, because the sequence of the keys is checked too.
  const auto value = base::parse_ordered_json_strict(out.answer->body);
  ASSERT_TRUE(value);
  std::vector<std::string> keys;
  for (const auto& [key, v] : value->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"duration", "width", "height", "fps", "videoCodec", "audio", "size"}));
  EXPECT_EQ((*value)["width"], 320);
  EXPECT_EQ((*value)["audio"].size(), 2u);
  // The fixture encodes its second track as stereo.
  EXPECT_EQ((*value)["audio"][1]["channels"], 2);
  EXPECT_EQ((*value)["size"], std::filesystem::file_size(movie));

  // ffmpeg's tools would read this name as standard input, so it must be refused as a path.
  EXPECT_EQ(rejection_of(call("probe_media", R"({"path": "pipe:0"})").answer),
            "无法读取视频信息：路径必须是绝对路径：pipe:0");
  const auto truncated = rejection_of(
      call("probe_media", base::dump_json(nlohmann::json{{"path", MediaFixtures::get().truncated()}})).answer);
  // Only the start is fixed; the probe's own words follow it.
  EXPECT_EQ(truncated.rfind("无法读取视频信息：", 0), 0u) << truncated;
}

}  // namespace
