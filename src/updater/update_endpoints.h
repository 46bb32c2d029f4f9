#pragma once
// Where updates come from: the manifest addresses of the built-in update
// configuration for a channel, and whether a real server is filled in.
// Parses the configuration on every call; any thread.
//
// For tests only: QELVAR_TEST_UPDATE_ENDPOINTS (addresses separated by
// blanks, "{channel}" allowed) stands in for the built-in list, so a test
// can point the program at a server on the loopback address. Packages must
// still carry a valid signature for the built-in key.
#include <string>
#include <string_view>
#include <vector>

namespace updater {

std::vector<std::string> default_update_endpoints(std::string_view channel);
bool update_endpoints_configured();

// The same on a given configuration text (the built-in one above).
std::vector<std::string> endpoints_from_config(std::string_view config_text, std::string_view channel);

}  // namespace updater
