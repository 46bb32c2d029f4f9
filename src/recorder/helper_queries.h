#pragma once
// The capture helper's window, microphone and permission answers, as the
// pages ask for them. Each call is one helper run on the calling thread (the
// blocking pool for the commands) and takes no lock. None of them fails: a
// helper that cannot be run or answers something unreadable gives an empty
// list, or screen false and microphone "".
#include <string>
#include <vector>

#include "recorder/mic_info.h"
#include "recorder/permissions.h"
#include "recorder/window_info.h"

namespace recorder {

// The capturable windows, front to back, leaving out every window of this
// program (the helper is given our process id).
std::vector<WindowInfo> list_windows_task();

std::vector<MicInfo> list_mics_task();

// One `permissions` run.
Permissions query_permissions();
Permissions get_permissions_task();

// Asks for microphone access when `kind` is exactly "microphone", for screen
// capture otherwise; the request's own answer is not used. Answers the
// permissions read afterwards. A microphone request may wait for the user.
Permissions request_permission_task(const std::string& kind);

}  // namespace recorder
