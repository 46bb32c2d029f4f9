#pragma once
#include <string>

namespace record {
// `qelvar-capture record <config-json>`: runs one recording to its end and
// returns the process exit code (0 stopped or cancelled, 1 error, 2 usage).
int run_record_command(const std::string& config_json);
}  // namespace record
