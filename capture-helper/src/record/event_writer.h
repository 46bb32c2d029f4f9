#pragma once
// The recording's event lines: one compact JSON object per line on standard
// output, each written with a single write under one process-wide lock.
//
// Thread-safety: `emit` and `format_event_line` are callable from any thread.

#include <string>

#include <nlohmann/json.hpp>

namespace record {

using EventFields = nlohmann::json;

// The line for event `name` with `fields` (an object or null): the fields
// plus "event" = name (set last, so it wins), compact, UTF-8 unescaped,
// "/" written as "\/", invalid UTF-8 replaced by U+FFFD, ending in "\n".
std::string format_event_line(const std::string& name, const EventFields& fields = {});

// Writes the event line to standard output. A closed or broken output drops
// the line silently; the recording itself is unaffected. After a final event
// (stopped, cancelled, error) nothing more is written.
void emit(const std::string& name, const EventFields& fields = {});

// Where `emit` writes (standard output unless changed), and a fresh start
// after a final event; for tests.
void set_event_fd(int fd);

}  // namespace record
