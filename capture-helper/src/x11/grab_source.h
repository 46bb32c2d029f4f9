#pragma once
// The grab stage's face: something that yields one BGRX picture of what is
// recorded each time it is asked, a region of the screen or one window.
//
// Threads: a source and the Display it reads through belong to the capture
// thread; nothing here is shared.

#include <cstdint>
#include <string>

namespace x11 {

struct GrabbedPicture {
  std::uint8_t* pixels = nullptr;  // BGRX rows; writable (the cursor is drawn into them)
  int stride = 0;                  // bytes per row
  int width = 0;
  int height = 0;
  int root_x = 0;  // where the picture's top-left pixel lies on the root window
  int root_y = 0;
};

enum class GrabResult {
  picture,  // `GrabbedPicture` holds a fresh picture
  nothing,  // no picture this time (a window that is not mapped, a passing error)
  lost,     // the source is gone for good (the window was destroyed, the X connection lost)
};

class GrabSource {
 public:
  virtual ~GrabSource() = default;
  // Cheap, without grabbing: `picture` when the picture may have changed
  // since the last grab (or cannot be known not to have), `nothing` when it
  // is the same, `lost` when the source is gone for good.
  virtual GrabResult poll() { return GrabResult::picture; }
  virtual GrabResult grab(GrabbedPicture* out) = 0;
  // Why the source is gone, after `grab` returned `lost`.
  virtual std::string lost_reason() const = 0;
};

}  // namespace x11
