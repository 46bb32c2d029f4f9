// The updater's pure rules: versions, roll-out buckets, manifests, dates,
// endpoints, messages and the state's JSON form.
#include <gtest/gtest.h>

#include <cstdlib>

#include "updater/semantic_version.h"
#include "updater/update_check.h"
#include "updater/update_endpoints.h"
#include "updater/update_manifest.h"
#include "updater/update_state.h"

namespace {

using namespace updater;

TEST(SemanticVersion, OrdersReleasesAndPreReleases) {
  // Each entry must rank below the next, so checking neighbours covers the whole order. Numbers
  // compare as numbers: beta.2 comes before beta.11, and 0.2.0 before 0.10.0. A numeric identifier
  // ranks below a word (alpha.1 before alpha.beta), and a pre-release ranks below its release.
  const char* ascending[] = {"0.1.0", "0.1.1", "0.2.0-alpha", "0.2.0-alpha.1", "0.2.0-alpha.beta", "0.2.0-beta",
                             "0.2.0-beta.2", "0.2.0-beta.11", "0.2.0-rc.1", "0.2.0", "0.10.0", "1.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto a = parse_semantic_version(ascending[i]), b = parse_semantic_version(ascending[i + 1]);
    // ASSERT rather than EXPECT, because the comparisons below dereference both results.
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(compare_versions(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_versions(*b, *a), 0);
  }
  // Build metadata is accepted but carries no weight in the order, so these two versions compare
  // equal.
  EXPECT_EQ(compare_versions(*parse_semantic_version("1.2.3+build.5"), *parse_semantic_version("1.2.3")), 0);
  // Exactly three numeric parts are needed, without a leading zero or a v prefix. A dangling - or
  // + is refused, and so is the zero-padded numeric identifier in 1.2.3-01.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "v1.2.3", "1.2.3-", "1.2.3-01", "1.2.3+"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

TEST(Rollout, BucketsOfTheCheckVectors) {
  // Fixed results pin the bucket calculation; changing it would move devices to other buckets. The
  // same device gets 5 for 0.2.0 and 6 for 0.3.0, so the version takes part as well as the device
  // id.
  EXPECT_EQ(rollout_bucket("device-1", "0.2.0"), 5u);
  EXPECT_EQ(rollout_bucket("device-1", "0.3.0"), 6u);
  EXPECT_EQ(rollout_bucket("00000000-0000-4000-8000-000000000000", "0.2.0"), 41u);
}

TEST(Manifest, ReadsItsKeysWithStrictTypes) {
  // An optional key of the wrong type reads as absent and does not fail the manifest: "yes" is no
  // boolean and 50.5 no whole number.
  auto m = parse_update_manifest(
      R"({"version":"0.2.0","notes":"n","pub_date":"2025-03-01T09:30:00Z","url":"http://h/p.tar.gz","signature":"c2ln",)"
      R"("minVersion":"0.1.5","mandatory":"yes","rollout":50.5,"notes_zh":""})",
      "linux-x86_64");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m.value().url, "http://h/p.tar.gz");
  EXPECT_EQ(m.value().min_version, "0.1.5");
  EXPECT_FALSE(m.value().mandatory.has_value());
  EXPECT_FALSE(m.value().rollout.has_value());
  EXPECT_EQ(m.value().notes_zh, "");

  // A negative, a quoted number and null all leave the roll-out unset while the rest of the
  // manifest still parses.
  for (const char* rollout : {"-1", "\"50\"", "null"}) {
    auto r = parse_update_manifest(std::string(R"({"version":"1.0.0","url":"u","signature":"s","rollout":)") +
                                       rollout + "}",
                                   "linux-x86_64");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().rollout.has_value()) << rollout;
  }
  // With a platforms table, url and signature come from the entry matching the requested target,
  // here the second one. A roll-out of 0 is a real value and must stay distinct from an absent
  // one.
  auto p = parse_update_manifest(
      R"({"version":"1.0.0","rollout":0,"platforms":{"linux-aarch64":{"url":"a","signature":"x"},)"
      R"("linux-x86_64":{"url":"b","signature":"y"}}})",
      "linux-x86_64");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p.value().url, "b");
  EXPECT_EQ(p.value().signature, "y");
  EXPECT_EQ(p.value().rollout, 0u);

  // These fail outright: empty input, a non-object, no url or signature, a numeric version, a
  // repeated key, and a table lacking the requested platform.
  for (const char* bad : {"", "[]", R"({"version":"1.0.0"})", R"({"version":1,"url":"u","signature":"s"})",
                          R"({"version":"1.0.0","url":"u","signature":"s","version":"2.0.0"})",
                          R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"url":"a","signature":"x"}}})"}) {
    EXPECT_FALSE(parse_update_manifest(bad, "linux-x86_64").ok()) << bad;
  }
}

TEST(Manifest, PublicationTimeForm) {
  // The hour loses its leading zero while minutes and seconds keep theirs. Z becomes +00:00:00,
  // and a local time keeps its own offset without conversion to UTC.
  EXPECT_EQ(format_publication_time("2025-03-01T09:30:00Z"), "2025-03-01 9:30:00.0 +00:00:00");
  // Trailing zeros of the fraction are dropped, .250 giving .25, but one digit always remains, as
  // .000 giving .0 shows.
  EXPECT_EQ(format_publication_time("2025-03-01T19:05:07.250+08:00"), "2025-03-01 19:05:07.25 +08:00:00");
  EXPECT_EQ(format_publication_time("2025-12-31T00:00:00.000-05:30"), "2025-12-31 0:00:00.0 -05:30:00");
  // A missing time, month 13 and a missing offset each give no result.
  for (const char* bad : {"2025-03-01", "yesterday", "2025-13-01T00:00:00Z", "2025-03-01T09:30:00"}) {
    EXPECT_FALSE(format_publication_time(bad)) << bad;
  }
}

TEST(Endpoints, FromTheConfigurationPerChannel) {
  // The 7 is skipped as a non-string, and the remaining entries keep their order.
  const char* config = R"({"endpoints":["https://u.test/qelvar/{channel}/latest.json",7,
                          "http://u.test/qelvar/{channel}/latest.json"]})";
  EXPECT_EQ(endpoints_from_config(config, "beta"),
            (std::vector<std::string>{"https://u.test/qelvar/beta/latest.json", "http://u.test/qelvar/beta/latest.json"}));
  // An empty channel is substituted as it stands, which leaves a double slash.
  EXPECT_EQ(endpoints_from_config(config, "")[0], "https://u.test/qelvar//latest.json");
  // Malformed JSON and a non-array value both yield an empty list.
  EXPECT_TRUE(endpoints_from_config("{", "stable").empty());
  EXPECT_TRUE(endpoints_from_config(R"({"endpoints":"x"})", "stable").empty());

  // The shipped configuration still names the example domain.
  unsetenv("QELVAR_TEST_UPDATE_ENDPOINTS");
  const auto shipped = default_update_endpoints("stable");
  // The size is asserted first because the lines below index both entries.
  ASSERT_EQ(shipped.size(), 2u);
  EXPECT_TRUE(shipped[0].starts_with("https://"));
  EXPECT_TRUE(shipped[1].starts_with("http://"));
  EXPECT_TRUE(shipped[0].ends_with("/qelvar/stable/latest.json"));
  // Having endpoints in the list is not enough to count as configured.
  EXPECT_FALSE(update_endpoints_configured());
}

TEST(Messages, DescribeUpdateError) {
  EXPECT_EQ(describe_update_error("signature verification failed"), "更新包签名校验失败，已阻止安装");
  // Timeout, connection and DNS failures share one network message.
  EXPECT_EQ(describe_update_error("the request timed out"), "无法连接更新服务器，请检查网络");
  EXPECT_EQ(describe_update_error("could not connect to the server"), "无法连接更新服务器，请检查网络");
  EXPECT_EQ(describe_update_error("dns lookup failed"), "无法连接更新服务器，请检查网络");
  // An error outside the known groups keeps its original text after a general prefix.
  EXPECT_EQ(describe_update_error("the update server answered with status 500"),
            "检查更新失败：the update server answered with status 500");
}

TEST(State, SerialisesInItsKeyOrder) {
  UpdateState s;
  s.status = UpdateStatus::up_to_date;
  s.current_version = "0.1.0";
  // The comparison is on the exact text, so key order and number format count too. Unset optional
  // fields appear as null instead of being left out, and zero progress is written 0.0.
  EXPECT_EQ(serialize_update_state(s),
            R"({"status":"upToDate","info":null,"progress":0.0,"error":null,"lastCheck":null,"currentVersion":"0.1.0","configured":false})");
  s.status = UpdateStatus::available;
  s.info = UpdateInfo{"0.2.0", "0.1.0", "说明", std::string("2025-03-01 9:30:00.0 +00:00:00"), true};
  s.progress = 0.5;
  s.last_check = 1700000000000;
  s.configured = true;
  EXPECT_EQ(serialize_update_state(s),
            R"({"status":"available","info":{"version":"0.2.0","currentVersion":"0.1.0","notes":"说明",)"
            R"("date":"2025-03-01 9:30:00.0 +00:00:00","mandatory":true},"progress":0.5,"error":null,)"
            R"("lastCheck":1700000000000,"currentVersion":"0.1.0","configured":true})");
}

}  // namespace
