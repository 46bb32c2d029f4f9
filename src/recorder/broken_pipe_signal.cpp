/*
 * Sets SIGPIPE to be ignored through sigaction, with no flags and an empty mask.
 */
#include "recorder/broken_pipe_signal.h"

#include <signal.h>

namespace recorder {

void ignore_broken_pipe_signal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace recorder
