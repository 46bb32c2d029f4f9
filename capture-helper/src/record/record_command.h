#pragma once

namespace record {
// `qelvar-capture record [config-json]`: runs one recording to its end and
// returns the process exit code. argv[0] is the program, argv[1] "record",
// argv[2] the optional configuration.
int run_record_command(int argc, char** argv);
}  // namespace record
