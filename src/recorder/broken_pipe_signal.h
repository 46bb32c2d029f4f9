#pragma once
// The program's answer to writes into pipes whose reader has gone (a capture
// helper that exited while we still send it control words): such a write must
// fail with EPIPE instead of killing the whole application.
namespace recorder {

// Ignores SIGPIPE for the whole process. Start-up calls it once, before any
// child process is started; calling it again does no harm. Children are
// started with default dispositions (base::ChildProcess), so they are not
// affected.
void ignore_broken_pipe_signal();

}  // namespace recorder
