#pragma once
// Semantic versions (major.minor.patch, an optional pre-release after "-" and
// build metadata after "+") and their order: the numbers, then a release
// above its pre-releases, pre-release identifiers compared one by one
// (numeric ones as numbers and below alphanumeric ones). Build metadata is
// kept but does not order versions.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::string build;
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// <0, 0 or >0.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace updater
