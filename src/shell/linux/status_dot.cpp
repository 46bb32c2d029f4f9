#include "shell/linux/status_dot.h"

#include <algorithm>
#include <cmath>

namespace shell::gtk {

StatusDot::StatusDot(GtkWidget* window, const Look& look) : window_(window) {
  // After the window's own drawing, which draws the page: the dot lies on top.
  draw_handler_ = g_signal_connect_after(window_, "draw", G_CALLBACK(on_draw), this);
  set(look);
}

StatusDot::~StatusDot() {
  if (timer_) g_source_remove(timer_);
  g_signal_handler_disconnect(window_, draw_handler_);
  queue_redraw();
}

void StatusDot::set(const Look& look) {
  queue_redraw();  // where it was
  look_ = look;
  step_ = 0;
  restart_timer();
  queue_redraw();
}

void StatusDot::restart_timer() {
  if (timer_) g_source_remove(timer_);
  timer_ = look_.pulse ? g_timeout_add(kStepMs, on_step, this) : 0;
}

gboolean StatusDot::on_step(gpointer data) {
  auto* self = static_cast<StatusDot*>(data);
  self->step_ = (self->step_ + 1) % 4;
  self->queue_redraw();
  return G_SOURCE_CONTINUE;
}

void StatusDot::queue_redraw() {
  if (look_.size <= 0) return;
  // The dot's square, a pixel wider for its antialiased edge.
  const int x = static_cast<int>(std::floor(look_.x)) - 1, y = static_cast<int>(std::floor(look_.y)) - 1;
  const int size = static_cast<int>(std::ceil(look_.size)) + 3;
  // Asked to draw a part of the window again from its last frame, a
  // composited web view draws only the rows of it that also lie in its mirror
  // image across the window's middle (as if it read its frame upside down);
  // the others are left empty, see-through. So the rows asked for are made
  // their own mirror image.
  const int height = gtk_widget_get_allocated_height(window_);
  const int top = std::max(0, std::min(y, height - (y + size)));
  const int bottom = std::min(height, std::max(y + size, height - y));
  if (bottom > top) gtk_widget_queue_draw_area(window_, x, top, size, bottom - top);
}

gboolean StatusDot::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<StatusDot*>(data);
  const Look& l = self->look_;
  if (l.size <= 0) return FALSE;
  cairo_save(cr);
  cairo_arc(cr, l.x + l.size / 2, l.y + l.size / 2, l.size / 2, 0, 2 * G_PI);
  cairo_set_source_rgba(cr, l.colour.red, l.colour.green, l.colour.blue, l.colour.alpha * self->opacity());
  cairo_fill(cr);
  cairo_restore(cr);
  return FALSE;
}

}  // namespace shell::gtk
