#pragma once
// How the helper writes JSON on standard output.
//
// One-shot answers: one document, pretty-printed, keys sorted, one trailing
// line break, through the buffered standard output stream. Event lines: one
// compact object per line, written with a single write(2) on descriptor 1.
// Invalid UTF-8 in any string is replaced by U+FFFD, so a broken window title
// or error text never loses the whole answer.
//
// format_* are pure; print_document is for the main thread of a one-shot
// operation; print_event_line may be called from any thread (one lock).
#include <nlohmann/json.hpp>

#include <string>

namespace util {

// The document as the one-shot convention writes it, trailing line break included.
std::string format_document(const nlohmann::json& document);

// Writes format_document(document) to stdout and flushes. A closed reader is
// ignored (SIGPIPE is ignored by main).
void print_document(const nlohmann::json& document);

// The object compacted onto one line, "\n" included.
std::string format_event_line(const nlohmann::json& object);

// Writes format_event_line(object) to descriptor 1 in one write, under a
// process-wide lock.
void print_event_line(const nlohmann::json& object);

}  // namespace util
