#pragma once
// One window as a grab source, read through XComposite: the window is
// redirected off screen (automatically, so it still shows as usual) and its
// contents are read from the pixmap the server keeps for it, whatever covers
// it on screen. The pixmap is named again after every resize and every map;
// an unmapped (minimised) window yields no picture until it is mapped again;
// a destroyed window ends the source.
//
// Threads: used by the thread that owns the Display (which must not be used
// for anything else meanwhile: this source reads the window's events from it).

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "x11/grab_source.h"
#include "x11/grab_screen.h"

namespace x11 {

class CompositeWindow : public GrabSource {
 public:
  // Empty with `error` when the server lacks XComposite or MIT-SHM, or the
  // window does not exist.
  static std::unique_ptr<CompositeWindow> create(Display* display, Window window, std::string* error);
  ~CompositeWindow() override;
  CompositeWindow(const CompositeWindow&) = delete;
  CompositeWindow& operator=(const CompositeWindow&) = delete;

  GrabResult grab(GrabbedPicture* out) override;
  std::string lost_reason() const override;

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  CompositeWindow(Display* display, Window window);
  void read_events();
  bool name_pixmap();  // false when the window cannot be named now
  void release_pixmap();

  Display* display_;
  Window window_;
  Pixmap pixmap_ = 0;
  std::unique_ptr<ShmImage> image_;
  int width_ = 0;
  int height_ = 0;
  bool stale_ = true;  // the pixmap must be named (again)
  bool destroyed_ = false;
  bool connection_lost_ = false;
};

}  // namespace x11
