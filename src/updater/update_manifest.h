#pragma once
// The release description an update endpoint answers (latest.json), read
// with strict types: a key of another JSON type counts as absent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace updater {

struct UpdateManifest {
  std::string version;
  std::string notes;
  std::optional<std::string> pub_date;
  std::string url;        // the package, for this platform
  std::string signature;  // Base64 of the whole .minisig file
  std::optional<std::string> min_version;
  std::optional<bool> mandatory;
  std::optional<std::uint64_t> rollout;  // only a non-negative JSON integer counts
  std::optional<std::string> notes_zh;
  std::string raw;  // the manifest's JSON text
};

// "linux-x86_64", "linux-aarch64", … for the running machine.
std::string platform_target();

// `target`: the key under "platforms" whose url and signature are taken when
// the top level has none.
shell::Result<UpdateManifest> parse_update_manifest(std::string_view text, std::string_view target);

// RFC 3339 ("2025-03-01T09:30:00Z") as "2025-03-01 9:30:00.0 +00:00:00";
// nothing when the text is no such time.
std::optional<std::string> format_publication_time(std::string_view rfc3339);

// FNV-1a 64 of deviceId ‖ version, modulo 100.
std::uint32_t rollout_bucket(std::string_view device_id, std::string_view version);

}  // namespace updater
