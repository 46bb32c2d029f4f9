#pragma once

namespace record {
// `qelvar-capture record [config-json]`: runs one recording to its end.
// argv[0] is the program, argv[1] "record", argv[2] the optional
// configuration (else the first line of standard input). Returns 1 after a
// `bad_config` error; every other ending (after `stopped`, `cancelled` or
// another `error`) ends the process from the recorder with its status.
// Called once, on the main thread, which then waits for the stop signals.
int run_record_command(int argc, char** argv);
}  // namespace record
