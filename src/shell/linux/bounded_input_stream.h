#pragma once
// An input stream that yields at most a given number of bytes of another
// stream: the body of a partial (Range) answer, read by WebKit from a worker
// thread while the file stays on disk.
#include <gio/gio.h>

#include <cstdint>

namespace shell::gtk {

// A new stream (transfer full) over `base` (a reference is taken) that ends
// after `limit` bytes or at the end of `base`, whichever comes first.
GInputStream* bounded_input_stream_new(GInputStream* base, std::uint64_t limit);

}  // namespace shell::gtk
