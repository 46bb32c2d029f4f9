/*
 * Builds the list of manifest addresses from a JSON configuration, or from the test variable when
 * that is set, with the channel name filled in. Nothing is cached, so a changed variable takes
 * effect on the next call. Unusable configuration yields an empty list rather than an error.
 */
#include "updater/update_endpoints.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "updater/builtin_update_config.h"

namespace updater {

namespace {

std::string with_channel(std::string text, std::string_view channel) {
  const std::string placeholder = "{channel}";
  // Resumes behind the inserted text, so a channel that itself contained the placeholder could not
  // loop forever.
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + channel.size())) {
    text.replace(at, placeholder.size(), channel);
  }
  return text;
}

}  // namespace

std::vector<std::string> endpoints_from_config(std::string_view config_text, std::string_view channel) {
  // With exceptions off, bad JSON gives a discarded value, which is no object and ends in the
  // empty list.
  const nlohmann::json config = nlohmann::json::parse(config_text, nullptr, false);
  std::vector<std::string> out;
  if (!config.is_object()) return out;
  const auto it = config.find("endpoints");
  if (it == config.end() || !it->is_array()) return out;
  for (const auto& entry : *it) {
    if (entry.is_string()) out.push_back(with_channel(entry.get<std::string>(), channel));
  }
  return out;
}

std::vector<std::string> default_update_endpoints(std::string_view channel) {
  // A variable holding only blanks still counts as set and gives an empty list, not the built-in
  // one.
  if (const char* test = std::getenv("QELVAR_TEST_UPDATE_ENDPOINTS"); test && *test) {
    std::vector<std::string> out;
    std::string_view rest = test;
    while (!rest.empty()) {
      const std::size_t blank = rest.find(' ');
      const std::string_view one = rest.substr(0, blank);
      if (!one.empty()) out.push_back(with_channel(std::string(one), channel));
      if (blank == std::string_view::npos) break;
      rest.remove_prefix(blank + 1);
    }
    return out;
  }
  return endpoints_from_config(builtin_update_config, channel);
}

bool update_endpoints_configured() {
  const std::vector<std::string> stable = default_update_endpoints("stable");
  if (stable.empty()) return false;
  for (const std::string& e : stable) {
    // One such address makes the whole list count as not configured.
    if (e.find("example.com") != std::string::npos) return false;
  }
  return true;
}

}  // namespace updater
