/*
 * Reads a release manifest into a plain record and supplies the small pure helpers around it: the
 * platform key, the display form of a publication time and the rollout bucket. Parsing fails only
 * for bad JSON, a missing version or a missing package or signature. Other fields of the wrong
 * type are left unset. Nothing here keeps state between calls.
 */
#include "updater/update_manifest.h"

#include <sys/utsname.h>

#include <cctype>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_util.h"

namespace updater {

std::string platform_target() {
  struct utsname u {};
  // A failing uname falls back to x86_64 instead of reporting an error.
  std::string machine = ::uname(&u) == 0 ? u.machine : "x86_64";
  if (machine == "arm64") machine = "aarch64";
  return "linux-" + machine;
}

shell::Result<UpdateManifest> parse_update_manifest(std::string_view text, std::string_view target) {
  auto parsed = base::parse_json_strict(text);
  if (!parsed) return shell::fail("the update manifest is not valid JSON");
  const nlohmann::json& j = *parsed;
  if (!j.is_object()) return shell::fail("the update manifest is not an object");
  UpdateManifest m;
  m.raw = std::string(text);
  auto text_of = [](const nlohmann::json& o, const char* key) -> std::optional<std::string> {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto version = text_of(j, "version");
  if (!version || version->empty()) return shell::fail("the update manifest has no version");
  m.version = *version;
  m.notes = text_of(j, "notes").value_or("");
  m.pub_date = text_of(j, "pub_date");
  // The top-level pair is taken only when both are strings; a lone url sends the search on to
  // "platforms". Two empty strings still take this branch and are refused below.
  if (auto url = text_of(j, "url"), sig = text_of(j, "signature"); url && sig) {
    m.url = *url;
    m.signature = *sig;
  } else if (const auto p = j.find("platforms"); p != j.end() && p->is_object()) {
    const auto mine = p->find(std::string(target));
    if (mine != p->end() && mine->is_object()) {
      m.url = text_of(*mine, "url").value_or("");
      m.signature = text_of(*mine, "signature").value_or("");
    }
  }
  if (m.url.empty()) return shell::fail("the update manifest has no package for " + std::string(target));
  if (m.signature.empty()) return shell::fail("the update manifest has no signature for its package");
  m.min_version = text_of(j, "minVersion");
  if (const auto it = j.find("mandatory"); it != j.end() && it->is_boolean()) m.mandatory = it->get<bool>();
  // The parser stores 25 as unsigned, but -1 and 25.0 as other number kinds, so those two leave
  // rollout unset.
  if (const auto it = j.find("rollout"); it != j.end() && it->is_number_unsigned()) {
    m.rollout = it->get<std::uint64_t>();
  }
  m.notes_zh = text_of(j, "notes_zh");
  return m;
}

std::optional<std::string> format_publication_time(std::string_view t) {
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    if (at + n > t.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  // The length test must come first; it makes the fixed indexes that follow valid. Twenty
  // characters is the shortest form, with a bare Z as the offset.
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') ||
      t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2),
             minute = digits(14, 2), second = digits(17, 2);
  // Second 60 is let through for leap seconds.
  if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1 ||
      *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  std::size_t at = 19;
  std::string fraction;
  if (at < t.size() && t[at] == '.') {
    ++at;
    while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at]))) fraction += t[at++];
    if (fraction.empty()) return std::nullopt;
  }
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  // No fraction at all becomes "0"; "000" was already cut down to "0" by the loop above, which
  // keeps the last digit.
  if (fraction.empty()) fraction = "0";
  std::string offset;
  // Both offset forms must end the text exactly, so trailing characters are refused. In the
  // numeric form that length test also keeps the index at + 3 in range.
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z') && at + 1 == t.size()) {
    offset = "+00:00:00";
  } else if (at + 6 == t.size() && (t[at] == '+' || t[at] == '-') && t[at + 3] == ':') {
    const auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    offset = fmt::format("{}{:02}:{:02}:00", t[at], *oh, *om);
  } else {
    return std::nullopt;
  }
  return fmt::format("{:04}-{:02}-{:02} {}:{:02}:{:02}.{} {}", *year, *month, *day, *hour, *minute, *second,
                     fraction, offset);
}

std::uint32_t rollout_bucket(std::string_view device_id, std::string_view version) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // The same device and version give the same bucket, 0 to 99, while another version can move the
  // device to a different one. Two empty texts leave the start value, whose bucket is 37.
  for (std::string_view part : {device_id, version}) {
    for (unsigned char c : part) {
      hash ^= c;
      hash *= 0x100000001b3ull;
    }
  }
  return static_cast<std::uint32_t>(hash % 100);
}

}  // namespace updater
