/*
 * Turns the configuration text into a RecordConfig in two steps: nlohmann::json parses it, then
 * decode_object picks out the known keys and checks their types. The helpers report a bad value by
 * throwing DecodeFailure, which decode_record_config turns into a ConfigError. Decoding therefore
 * stops at the first bad key, in the order decode_object reads them.
 */
#include "record/record_config.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace record {
namespace {

using nlohmann::json;

struct DecodeFailure {
  std::string description;
};

[[noreturn]] void fail(std::string description) { throw DecodeFailure{std::move(description)}; }

const char* type_word(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "布尔值";
    case json::value_t::string: return "字符串";
    case json::value_t::array: return "数组";
    case json::value_t::object: return "对象";
    // Signed, unsigned and floating-point numbers are separate types in the library and share this
    // one word.
    default: return "数字";
  }
}

[[noreturn]] void wrong_type(const std::string& key, const char* wanted, const json& v) {
  fail(fmt::format("“{}”应为{}，实际为{}", key, wanted, type_word(v)));
}

// The value of `key` unless it is absent or null.
const json* present(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  // Points into `obj`, so it is valid only as long as that object lives unchanged.
  return &*it;
}

// A JSON number that is a whole number within [lo, hi]; 30.0 is accepted,
// 30.5 and 1e30 are not.
template <typename Int>
Int integer_in_range(const std::string& key, const json& v, const char* wanted) {
  // On x86-64 Linux long double holds the 64-bit limits exactly. As a double, 2^63-1 would round
  // up to 2^63, and a float of that value would pass the check and overflow the cast.
  constexpr long double lo = static_cast<long double>(std::numeric_limits<Int>::min());
  constexpr long double hi = static_cast<long double>(std::numeric_limits<Int>::max());
  // is_number_integer is true for unsigned values too, hence the second test. The parser stores
  // whole numbers without a minus sign as unsigned, so parsed negatives come this way: -1 for
  // `displayId` is below 0 and falls through to the failure at the end.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    const std::int64_t n = v.get<std::int64_t>();
    if (static_cast<long double>(n) >= lo && static_cast<long double>(n) <= hi) return static_cast<Int>(n);
  } else if (v.is_number_unsigned()) {
    const std::uint64_t n = v.get<std::uint64_t>();
    // No lower check is needed, as an unsigned value is never below the minimum of Int. For
    // `displayId`, 4294967295 passes and 4294967296 does not.
    if (static_cast<long double>(n) <= hi) return static_cast<Int>(n);
  } else if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isfinite(d) && std::trunc(d) == d && d >= lo && d <= hi) return static_cast<Int>(d);
  } else {
    wrong_type(key, wanted, v);
  }
  // Reached only by numbers that are out of range or not whole, so the message quotes the value
  // itself; other types have already left through wrong_type.
  fail(fmt::format("“{}”应为{}，实际为{}", key, wanted, v.dump()));
}

std::optional<std::string> opt_string(const json& obj, const char* key) {
  const json* v = present(obj, key);
  if (!v) return std::nullopt;
  // wrong_type throws, so the value below is read only when it is a string.
  if (!v->is_string()) wrong_type(key, "字符串", *v);
  return v->get<std::string>();
}

std::optional<bool> opt_bool(const json& obj, const char* key) {
  const json* v = present(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) wrong_type(key, "布尔值", *v);
  return v->get<bool>();
}

double number(const std::string& key, const json& v) {
  // Integers pass as well and are converted to double; the range is not checked here.
  if (!v.is_number()) wrong_type(key, "数字", v);
  return v.get<double>();
}

CaptureRect decode_rect(const json& v) {
  if (!v.is_object()) wrong_type("rect", "对象", v);
  CaptureRect r;
  const std::pair<const char*, double*> keys[] = {
      {"x", &r.x}, {"y", &r.y}, {"width", &r.width}, {"height", &r.height}};
  for (const auto& [key, field] : keys) {
    auto it = v.find(key);
    // Looked up directly rather than through `present`: a null coordinate is not taken as missing
    // but refused by `number` as a wrong type, under a name such as `rect.x`.
    if (it == v.end()) fail(fmt::format("“rect”缺少“{}”", key));
    *field = number(std::string("rect.") + key, *it);
  }
  return r;
}

RecordConfig decode_object(const json& obj) {
  if (!obj.is_object()) fail(fmt::format("配置应为 JSON 对象，实际为{}", type_word(obj)));
  RecordConfig c;
  auto output = opt_string(obj, "output");
  if (!output) fail("缺少“output”");
  c.output = std::move(*output);
  if (const json* v = present(obj, "displayId"))
    c.display_id = integer_in_range<std::uint32_t>("displayId", *v, "32 位无符号整数");
  if (const json* v = present(obj, "windowId"))
    c.window_id = integer_in_range<std::uint32_t>("windowId", *v, "32 位无符号整数");
  if (const json* v = present(obj, "rect")) c.rect = decode_rect(*v);
  if (const json* v = present(obj, "fps")) c.fps = integer_in_range<std::int64_t>("fps", *v, "整数");
  c.show_cursor = opt_bool(obj, "showCursor");
  c.codec = opt_string(obj, "codec");
  c.quality = opt_string(obj, "quality");
  c.system_audio = opt_bool(obj, "systemAudio");
  c.microphone = opt_bool(obj, "microphone");
  c.mic_device_id = opt_string(obj, "micDeviceId");
  if (const json* v = present(obj, "excludePids")) {
    if (!v->is_array()) wrong_type("excludePids", "数组", *v);
    std::vector<std::int32_t> pids;
    // One bad element refuses the whole configuration. An empty array gives a list that is present
    // but empty, which stays distinct from an absent key.
    for (const json& e : *v) pids.push_back(integer_in_range<std::int32_t>("excludePids", e, "32 位整数"));
    c.exclude_pids = std::move(pids);
  }
  if (const json* v = present(obj, "outputScale")) c.output_scale = number("outputScale", *v);
  return c;
}

}  // namespace

std::variant<RecordConfig, ConfigError> decode_record_config(const std::string& text) {
  json parsed;
  try {
    parsed = json::parse(text);
  } catch (const json::exception& e) {
    // Text left over after the first JSON value is a parse error too, so it ends here.
    return ConfigError{fmt::format("JSON 格式错误（{}）", e.what())};
  }
  try {
    return decode_object(parsed);
  } catch (const DecodeFailure& f) {
    return ConfigError{f.description};
  }
}

}  // namespace record
