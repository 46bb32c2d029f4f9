/*
 * Turns one line of JSON into a typed event. The line is parsed without exceptions, its `event`
 * text selects the variant, and the field helpers fill it, sharing one lookup and answering a
 * fallback instead of failing. A bad field therefore costs only its own value, while a missing or
 * unknown event name costs the whole event.
 */
#include "recorder/capture_event.h"

#include <nlohmann/json.hpp>

namespace recorder {

namespace {

using nlohmann::json;

// The pointer leads into `object` and is good only while that document lives. A key holding JSON
// null gives a non-null pointer, which the type tests of the callers then turn down.
const json* member(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string text_field(const json& object, const char* key) {
  const json* v = member(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Integer tokens count as numbers too: 3 reads as 3.0, but the text "3" gives 0.
double f64_field(const json& object, const char* key) {
  const json* v = member(object, key);
  return v && v->is_number() ? v->get<double>() : 0.0;
}

float f32_field(const json& object, const char* key) { return static_cast<float>(f64_field(object, key)); }

// Values past 32 bits wrap in the cast: 4294967296 gives 0 and 4294967297 gives 1.
std::uint32_t u32_field(const json& object, const char* key) {
  const json* v = member(object, key);
  // The parser keeps non-negative integer tokens (no fraction, no exponent)
  // as unsigned; -5, 1920.0 and 1e3 are something else.
  return v && v->is_number_unsigned() ? static_cast<std::uint32_t>(v->get<std::uint64_t>()) : 0;
}

bool bool_field(const json& object, const char* key) {
  const json* v = member(object, key);
  return v && v->is_boolean() && v->get<bool>();
}

}  // namespace

bool is_final_event(const CaptureEvent& event) {
  return std::holds_alternative<CaptureStopped>(event) || std::holds_alternative<CaptureCancelled>(event) ||
         std::holds_alternative<CaptureError>(event);
}

std::optional<CaptureEvent> parse_capture_event(std::string_view line) {
  const json doc = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;  // also a line that did not parse
  const json* name_value = member(doc, "event");
  if (!name_value || !name_value->is_string()) return std::nullopt;
  // The string test above must come first, as get_ref throws on another type. The reference stays
  // valid because `doc` lives until the return.
  const std::string& name = name_value->get_ref<const std::string&>();

  if (name == "started") return CaptureStarted{u32_field(doc, "width"), u32_field(doc, "height")};
  // Values are matched to members by position, so their order must follow the struct; swapping the
  // two levels would still compile.
  if (name == "tick")
    return CaptureTick{f64_field(doc, "duration"), bool_field(doc, "paused"), f32_field(doc, "micLevel"),
                       f32_field(doc, "systemLevel")};
  if (name == "paused") return CapturePaused{};
  if (name == "resumed") return CaptureResumed{};
  if (name == "warning") return CaptureWarning{text_field(doc, "code"), text_field(doc, "message")};
  if (name == "stopped")
    return CaptureStopped{text_field(doc, "path"), f64_field(doc, "duration"), u32_field(doc, "width"),
                          u32_field(doc, "height"), u32_field(doc, "fps"), text_field(doc, "codec")};
  if (name == "cancelled") return CaptureCancelled{};
  if (name == "error") return CaptureError{text_field(doc, "code"), text_field(doc, "message")};
  return std::nullopt;
}

}  // namespace recorder
