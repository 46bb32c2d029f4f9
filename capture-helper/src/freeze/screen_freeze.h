#pragma once
// `screenshot`: every display frozen at the same instant. Under one server
// grab each monitor's part of the root window is read (MIT-SHM) into one BMP
// file, "display-<id>.bmp" in the output folder, and the answer lists the
// files, the on-screen windows and the displays that failed.
//
// The X work runs on a worker thread with its own connection, which holds
// the grab while one thread per display reads its pixels over that same
// connection (the only Xlib calls the readers make are XShmGetImage). The
// calling thread waits for it with deadlines (reading the screen: 3 s; the
// displays: 3 s from the start of the grab), so an unresponsive X server
// still gets an answer. Displays not done by then fail with "截屏失败".
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace freeze {

inline constexpr std::chrono::milliseconds kDisplayDeadline{3000};

struct FreezeOutcome {
  nlohmann::json result;  // the answer document
  // The worker is still inside a call to the X server: the process must end
  // without waiting for it (or running destructors it may race with).
  bool worker_stuck = false;
};

// Runs the whole freeze on the calling thread's behalf; returns when the answer
// is complete or the deadlines have passed.
FreezeOutcome capture_screens(const std::string& out_dir,
                              std::chrono::milliseconds deadline = kDisplayDeadline);

// A new folder only this user can enter, inside $TMPDIR (else /tmp); "" when
// none can be made.
std::string make_private_capture_folder();

}  // namespace freeze
