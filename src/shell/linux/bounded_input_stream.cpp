/*
 * Defines a GInputStream subclass that passes reads on to a base stream and counts down the bytes
 * still allowed. bounded_input_stream_new sets the base and the limit right after construction,
 * before anything may read. Closing the wrapper closes the base.
 */
#include "shell/linux/bounded_input_stream.h"

#include <algorithm>

namespace {

struct QelvarBoundedStream {
  GInputStream parent;
  GInputStream* base;
  guint64 remaining;
};

struct QelvarBoundedStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(QelvarBoundedStream, qelvar_bounded_stream, G_TYPE_INPUT_STREAM)

gssize bounded_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<QelvarBoundedStream*>(stream);
  // Zero is GIO's sign for the end of the stream.
  if (self->remaining == 0) return 0;
  gsize want = static_cast<gsize>(std::min<guint64>(count, self->remaining));
  gssize n = g_input_stream_read(self->base, buffer, want, cancellable, error);
  // Only bytes actually delivered count: with 10 remaining, a read of 4096 asks for 10, and if 3
  // arrive 7 remain. An error (-1) leaves the count alone.
  if (n > 0) self->remaining -= static_cast<guint64>(n);
  return n;
}

gboolean bounded_close(GInputStream* stream, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<QelvarBoundedStream*>(stream);
  return self->base ? g_input_stream_close(self->base, cancellable, error) : TRUE;
}

void bounded_dispose(GObject* object) {
  // The parent's dispose closes the stream (and so the base): clear it after.
  G_OBJECT_CLASS(qelvar_bounded_stream_parent_class)->dispose(object);
  auto* self = reinterpret_cast<QelvarBoundedStream*>(object);
  // Also sets the pointer to null, since dispose may run more than once.
  g_clear_object(&self->base);
}

void qelvar_bounded_stream_class_init(QelvarBoundedStreamClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = bounded_dispose;
  G_INPUT_STREAM_CLASS(klass)->read_fn = bounded_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = bounded_close;
}

void qelvar_bounded_stream_init(QelvarBoundedStream* self) {
  self->base = nullptr;
  self->remaining = 0;
}

}  // namespace

namespace shell::gtk {

GInputStream* bounded_input_stream_new(GInputStream* base, std::uint64_t limit) {
  auto* self = static_cast<QelvarBoundedStream*>(g_object_new(qelvar_bounded_stream_get_type(), nullptr));
  self->base = G_INPUT_STREAM(g_object_ref(base));
  self->remaining = limit;
  return G_INPUT_STREAM(self);
}

}  // namespace shell::gtk
