// `mics` against the test desktop's PulseAudio.
#include <gtest/gtest.h>

#include "support/helper_answer.h"

namespace {

using test_support::helper_json;
using test_support::run;
using test_support::shell;

// Compares the whole array, so a monitor source in the list, a second microphone or an extra field
// would each fail it.
TEST(Mics, ListsSourcesThatAreNotMonitorsWithTheDefault) {
  EXPECT_EQ(helper_json({"mics"}),
            (nlohmann::json::array({{{"id", "ci_mic"}, {"name", "测试麦克风"}, {"default", true}}})));
}

TEST(Mics, TheDefaultFlagFollowsTheServer) {
  const auto loaded = run({"pactl", "load-module", "module-remap-source", "source_name=second_mic",
                           "master=mic_bus.monitor", "source_properties=device.description=Second"});
  ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
  // pactl prints the new module's index and a newline; the index alone is kept for the unload
  // command below.
  const std::string module = loaded.out.substr(0, loaded.out.find('\n'));

  shell("pactl set-default-source second_mic");
  auto list = helper_json({"mics"});
  ASSERT_EQ(list.size(), 2u);
  for (const auto& m : list) EXPECT_EQ(m["default"], m["id"] == "second_mic") << m;

  // A monitor as the default: no listed microphone is the default.
  shell("pactl set-default-source speakers.monitor");
  list = helper_json({"mics"});
  ASSERT_EQ(list.size(), 2u);
  for (const auto& m : list) EXPECT_EQ(m["default"], false) << m;

  // Both changes live in the sound server and would outlast this test, and the test above expects
  // ci_mic alone, as the default.
  shell("pactl unload-module " + module + " && pactl set-default-source ci_mic");
}

}  // namespace
