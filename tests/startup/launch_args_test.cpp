// The command line as start-up reads it.
#include "lib/launch_args.h"

#include <gtest/gtest.h>

namespace {

using lib::parse_launch_args;
using Args = std::vector<std::string>;

// Passes whole argument lists to parse_launch_args and checks the fields it returns. The table
// here covers the seconds: no value without the exact flag, the next argument when it is a usable
// number, and otherwise 5. The second test covers the two switches, which may stand at any
// position.
TEST(LaunchArgs, SelftestSecondsComeFromTheNextArgument) {
  struct Case {
    Args args;
    std::optional<std::uint64_t> seconds;
  };
  // One leading plus and leading zeros are accepted, so "+12" gives 12 and "007" gives 7. The
  // largest 64-bit value passes, and one more falls back to 5 rather than wrapping. With "x" after
  // the first flag and "9" after the second the result is 5: the first flag decides even when its
  // value is unusable.
  const std::vector<Case> cases = {
      {{"qelvar"}, std::nullopt},
      {{"qelvar", "--selftest-record"}, 5},
      {{"qelvar", "--selftest-record", "12"}, 12},
      {{"qelvar", "--selftest-record", "+12"}, 12},
      {{"qelvar", "--selftest-record", "007"}, 7},
      {{"qelvar", "--selftest-record", "0"}, 0},
      {{"qelvar", "--selftest-record", "18446744073709551615"}, 18446744073709551615ull},
      {{"qelvar", "--selftest-record", "18446744073709551616"}, 5},  // beyond 64 bits
      {{"qelvar", "--selftest-record", "-3"}, 5},
      {{"qelvar", "--selftest-record", "abc"}, 5},
      {{"qelvar", "--selftest-record", "+"}, 5},
      {{"qelvar", "--selftest-record", "-"}, 5},
      {{"qelvar", "--selftest-record", ""}, 5},
      {{"qelvar", "--selftest-record", " 7"}, 5},
      {{"qelvar", "--selftest-record", "7s"}, 5},
      {{"qelvar", "--selftest-record", "++7"}, 5},
      {{"qelvar", "--selftest-record", "--autostart"}, 5},
      {{"qelvar", "--selftest-record=7"}, std::nullopt},  // must match whole
      {{"qelvar", "--SELFTEST-RECORD", "7"}, std::nullopt},
      {{"qelvar", "--selftest-record", "3", "--selftest-record", "9"}, 3},  // the first counts
      {{"qelvar", "--selftest-record", "x", "--selftest-record", "9"}, 5},
      {{"--selftest-record", "4"}, 4},  // the program path is scanned too
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets make an empty or padded argument visible in a failure message, as in
    // "[--selftest-record][ 7]".
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(parse_launch_args(c.args).selftest_seconds, c.seconds) << shown;
  }
}

TEST(LaunchArgs, AutostartAndAutomationMatchExactlyAnywhere) {
  EXPECT_TRUE(parse_launch_args({"qelvar", "x", "--autostart"}).autostart);
  // An argument refused as the seconds is not swallowed: it still counts as a switch of its own.
  EXPECT_TRUE(parse_launch_args({"qelvar", "--selftest-record", "--autostart"}).autostart);
  EXPECT_FALSE(parse_launch_args({"qelvar", "--autostart=1"}).autostart);
  EXPECT_FALSE(parse_launch_args({"qelvar", "--Autostart"}).autostart);
  EXPECT_FALSE(parse_launch_args({"qelvar"}).autostart);
  EXPECT_TRUE(parse_launch_args({"qelvar", "--automation"}).automation);
  EXPECT_FALSE(parse_launch_args({"qelvar", "--autostart"}).automation);
}

}  // namespace
