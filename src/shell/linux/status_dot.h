#pragma once
// A small round dot the shell draws over a window's page, steady or pulsing.
//
// A page's own animation costs its web process a composited frame for every
// change, and the display link WebKit keeps running around each: the
// recording bar's pulsing dot alone cost more than the rest of the bar. The
// page lays the dot out and says where it is and how it looks; the shell
// draws it over the page, and each step of the pulse redraws only the dot's
// few pixels in this process.
//
// Pulsing: full, 67.5 %, 35 %, 67.5 % opacity, each held a quarter of 1.4 s.
// Main thread only; one per window, gone with its window or its document.
#include <gtk/gtk.h>

namespace shell::gtk {

class StatusDot {
 public:
  struct Look {
    double x = 0, y = 0, size = 0;  // in the window, logical pixels
    GdkRGBA colour{};
    bool pulse = false;
  };
  static constexpr guint kStepMs = 350;
  static constexpr double kLevels[4] = {1.0, 0.675, 0.35, 0.675};

  StatusDot(GtkWidget* window, const Look& look);
  ~StatusDot();
  StatusDot(const StatusDot&) = delete;
  StatusDot& operator=(const StatusDot&) = delete;

  void set(const Look& look);
  const Look& look() const { return look_; }
  double opacity() const { return look_.pulse ? kLevels[step_] : 1.0; }

 private:
  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean on_step(gpointer self);
  void queue_redraw();
  void restart_timer();

  GtkWidget* window_;
  Look look_;
  unsigned step_ = 0;
  gulong draw_handler_ = 0;
  guint timer_ = 0;
};

}  // namespace shell::gtk
