/*
 * Reads JSON through nlohmann's SAX events and writes it with a recursive printer of its own. On
 * reading, a value event stores into the innermost open container, found through a stack of
 * pointers into the growing tree; a list of keys beside it tells the duplicate rule where that
 * container lies. An event that returns false ends the parse, and parse_strict then hands out the
 * builder's message. On writing, dump_into walks the tree, with append_escaped and f64_text
 * producing strings and floating-point numbers. Both directions are templates, so sorted and
 * ordered objects share one implementation.
 */
#include "base/json_util.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace base {

namespace {

// Builds a DOM from nlohmann's SAX events, so that repeated keys can be seen
// (nlohmann's own DOM builder silently keeps the last one).
template <class Json>
class StrictDomBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  explicit StrictDomBuilder(const DuplicateKeyRule& rule) : rule_(rule) {}

  // put returns the address of the stored value, never null, so a scalar lets the parse go on.
  bool null() { return put(Json(nullptr)) != nullptr; }
  bool boolean(bool v) { return put(Json(v)) != nullptr; }
  bool number_integer(number_integer_t v) { return put(Json(v)) != nullptr; }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)) != nullptr; }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)) != nullptr; }
  bool string(string_t& v) { return put(Json(std::move(v))) != nullptr; }
  bool binary(binary_t&) { return false; }  // never produced by JSON text

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    Json& object = *stack_.back();
    // The first occurrence of a key passes without asking the rule, since contains sees only
    // members already stored. An empty rule function refuses nothing.
    if (object.contains(k) && rule_ && rule_(path_, k)) {
      error_ = fmt::format("重复的键 \"{}\"", k);
      return false;
    }
    key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 12: …"
    std::string_view what = e.what();
    // rfind from position 0 tests the start only, so a message without the library's prefix stays
    // whole.
    if (const auto end = what.find("] "); what.rfind("[json.exception.", 0) == 0 && end != what.npos) {
      what.remove_prefix(end + 2);
    }
    // The library's message can quote the input it stopped at, broken bytes included.
    error_ = "JSON 无效：" + replace_invalid_utf8(what);
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // Stores `v` in the open container (or as the root) and returns where it went.
  Json* put(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    // A repeated key that the rule let through finds its old slot, so in ordered_json the later
    // value keeps the earlier one's position.
    Json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }

  // Deeper documents are refused: copying or destroying a value recurses
  // once per level, and no document of ours comes near this.
  static constexpr std::size_t max_depth = 512;

  bool open(Json empty) {
    // The test runs before the push: 512 containers may be open at once, and the 513th is refused.
    if (stack_.size() >= max_depth) {
      error_ = "JSON 嵌套过深";
      return false;
    }
    std::string token;
    // Taken before put, because afterwards the array's size would count the new container as well:
    // the third element gets "2". key_ is copied, not moved, since put still needs it.
    if (!stack_.empty()) token = stack_.back()->is_array() ? std::to_string(stack_.back()->size()) : key_;
    Json* where = put(std::move(empty));
    // The stack is still empty for the root, which therefore adds no token. While containers are
    // open, path_ is one shorter than stack_, and so empty inside the top-level object.
    if (stack_.size() > 0) path_.push_back(std::move(token));
    stack_.push_back(where);
    return true;
  }

  bool close() {
    stack_.pop_back();
    // Closing a nested container goes from two pointers and one token to one of each, so the token
    // must go too. Closing the root finds path_ already empty.
    if (!path_.empty() && stack_.size() == path_.size()) path_.pop_back();
    return true;
  }

  // Held by reference: the rule must outlive the builder, which parse_strict ensures by using both
  // within one call.
  const DuplicateKeyRule& rule_;
  Json root_;
  // Outermost first. The pointers stay valid because only the innermost container grows: an
  // insertion may move its elements, but those are closed and no longer on the stack.
  std::vector<Json*> stack_;
  std::vector<std::string> path_;  // keys of the open containers below the root
  // Set by the key event just before the member's value, so a nested object may overwrite it
  // without harm.
  string_t key_;
  std::string error_;
};

template <class Json>
std::optional<Json> parse_strict(std::string_view text, std::string* error, const DuplicateKeyRule& rule) {
  // Only white space may come before the value; nlohmann would skip a
  // byte-order mark too.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    if (error) *error = "JSON 无效：开头有字节顺序标记";
    return std::nullopt;
  }
  StrictDomBuilder<Json> builder(rule);
  // Strict mode makes the parser demand the end of the input after the value. A false result
  // covers both its own syntax errors and refusals by the builder.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) {
    if (error) *error = builder.error().empty() ? std::string("JSON 无效") : builder.error();
    return std::nullopt;
  }
  return builder.take();
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  // Repaired first, so that bytes from 0x80 up belong to whole characters and can be copied one by
  // one.
  const std::string valid = replace_invalid_utf8(text);
  out += '"';
  for (const char ch : valid) {
    // Where char is signed, a UTF-8 lead byte would be negative and pass the control-character
    // test below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

template <class Json>
void dump_into(std::string& out, const Json& v, int indent, int level) {
  const bool pretty = indent >= 0;
  const auto newline_and_pad = [&](int depth) {
    out += '\n';
    // Called only when indent is not negative, so the cast cannot yield a huge count. With indent
    // 2, members of an object at level 1 get four spaces and its closing brace gets two.
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
  };
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (pretty) newline_and_pad(level + 1);
        append_escaped(out, it.key());
        out += pretty ? ": " : ":";
        dump_into(out, it.value(), indent, level + 1);
      }
      if (pretty) newline_and_pad(level);
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : v) {
        if (!first) out += ',';
        first = false;
        if (pretty) newline_and_pad(level + 1);
        dump_into(out, element, indent, level + 1);
      }
      if (pretty) newline_and_pad(level);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      append_escaped(out, v.template get_ref<const typename Json::string_t&>());
      return;
    case nlohmann::json::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      // Kept apart from the signed case: 18446744073709551615 read as a signed 64-bit number would
      // come out as -1.
      out += std::to_string(v.template get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      out += f64_text(v.template get<double>());
      return;
    case nlohmann::json::value_t::binary:
      // Laid out by nlohmann itself, compact whatever the indent.
      out += v.dump();
      return;
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      // nlohmann's own dump writes a discarded value as <discarded>, which is not JSON.
      out += "null";
      return;
  }
}

template <class T>
std::string shortest_text(T value) {
  char buffer[64];
  // Without a precision, to_chars picks the shortest text that reads back the same. A double needs
  // at most 24 characters, as in -2.2250738585072014e-308, so the buffer suffices and the error
  // code is not looked at.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

bool refuse_top_level_duplicates(const std::vector<std::string>& object_path, const std::string&) {
  // An object inside a top-level array has the path {"0"}, so its repeated keys pass.
  return object_path.empty();
}

std::optional<nlohmann::json> parse_json_strict(std::string_view text, std::string* error,
                                                const DuplicateKeyRule& refuse_duplicate) {
  return parse_strict<nlohmann::json>(text, error, refuse_duplicate);
}

std::optional<nlohmann::ordered_json> parse_ordered_json_strict(std::string_view text, std::string* error,
                                                                const DuplicateKeyRule& refuse_duplicate) {
  return parse_strict<nlohmann::ordered_json>(text, error, refuse_duplicate);
}

std::string dump_json(const nlohmann::json& value, int indent) {
  std::string out;
  dump_into(out, value, indent, 0);
  return out;
}

std::string dump_json(const nlohmann::ordered_json& value, int indent) {
  std::string out;
  dump_into(out, value, indent, 0);
  return out;
}

std::string json_string_literal(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

std::string f32_text(float value) {
  if (!std::isfinite(value)) return "null";
  return shortest_text(value);
}

nlohmann::json f32_value(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The detour through text drops the digits that widening adds: 0.1f widened prints as
  // 0.10000000149011612, while "0.1" read as a double prints as 0.1.
  const std::string text = shortest_text(value);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // Whole numbers become integers because f64_text would add ".0" to a double. "-0" is left out,
  // as an integer would lose its sign.
  if (text.find_first_of(".e") == std::string::npos && text != "-0") {
    std::int64_t whole = 0;
    if (std::from_chars(first, last, whole).ec == std::errc()) return whole;
  }
  double widened = 0;
  std::from_chars(first, last, widened);
  return widened;
}

std::string f64_text(double value) {
  // Must come first: to_chars writes "inf" and "nan", which are not JSON.
  if (!std::isfinite(value)) return "null";
  std::string text = shortest_text(value);
  // The suffix keeps a reader from taking the number for an integer: 100 becomes 100.0, while
  // 1e+20 already reads as floating point.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace base
