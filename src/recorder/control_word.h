#pragma once
// Control words to a running record child: "pause", "resume", "stop" and
// "cancel", each written as the word and one "\n" straight into the child's
// standard-input pipe. Takes no lock and waits for no answer; the session lock
// that callers hold is what keeps two words from interleaving.
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace recorder {

// False on failure, with the reason in `error` when given: "录制已结束" when
// `stdin_pipe` is empty (the child was released), otherwise the system's text
// of the failed write ("Broken pipe" once the helper has exited; SIGPIPE must
// be ignored, see broken_pipe_signal.h).
bool send_control(const base::UniqueFd& stdin_pipe, std::string_view word, std::string* error = nullptr);

}  // namespace recorder
