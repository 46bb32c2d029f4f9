#pragma once
// One window as a grab source, read through XComposite: the window manager's
// frame around the client window (title bar and borders included, the bounds
// the window list gives and the overlay highlights; the client itself when no
// manager frames it) is redirected off screen (automatically, so it still
// shows as usual) and its contents are read from the pixmap the server keeps
// for it, whatever covers it on screen. The pixmap is named again after every
// resize and every map; a client that is not mapped (minimised) yields no
// picture until it is mapped again; a destroyed client ends the source. A
// client moved into another frame (the manager restarted) is followed there.
//
// Threads: used by the thread that owns the Display (which must not be used
// for anything else meanwhile: this source reads the windows' events from it).

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "x11/damage_watch.h"
#include "x11/grab_source.h"
#include "x11/grab_screen.h"

namespace x11 {

class CompositeWindow : public GrabSource {
 public:
  // `frame` is the client's top-level ancestor (the client itself without a
  // manager). Empty with `error` when the server lacks XComposite or MIT-SHM,
  // or the window does not exist.
  static std::unique_ptr<CompositeWindow> create(Display* display, Window client, Window frame, std::string* error);
  ~CompositeWindow() override;
  CompositeWindow(const CompositeWindow&) = delete;
  CompositeWindow& operator=(const CompositeWindow&) = delete;

  GrabResult poll() override;
  GrabResult grab(GrabbedPicture* out) override;
  std::string lost_reason() const override;

  // The frame's size, border included.
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  CompositeWindow(Display* display, Window client, Window frame);
  bool watch_frame();  // selects the frame's events and redirects it
  void read_events();
  bool find_frame();   // after a reparent: the client's new top-level ancestor
  bool name_pixmap();  // false when the window cannot be named now
  void release_pixmap();
  void unredirect();

  Display* display_;
  Window client_;
  Window frame_;
  Pixmap pixmap_ = 0;
  std::unique_ptr<ShmImage> image_;
  int x_ = 0;  // the frame's outer top-left corner on the root window
  int y_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool stale_ = true;  // the pixmap must be named (again)
  bool reparented_ = false;
  bool redirected_ = false;
  bool destroyed_ = false;
  bool connection_lost_ = false;
  std::unique_ptr<DamageWatch> damage_;  // on the frame; empty: every poll says changed
};

}  // namespace x11
