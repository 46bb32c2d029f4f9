/*
 * Parses shortcut texts into modifier bits and one canonical key name. parse_accelerator splits
 * the text at "+", takes the tokens before the last as modifiers through modifier_of and the last
 * one as the key through key_of. Spellings with one meaning end in the same canonical form, so
 * Accelerator values and their identities can be compared directly. The first token that does not
 * fit ends the parse with a failure.
 */
#include "shell/accelerator.h"

#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace shell {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower needs a value that fits unsigned char, so a char that may be negative is cast
  // first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::uint8_t modifier_of(const std::string& token) {
  if (token == "alt" || token == "option") return modifier_alt;
  if (token == "ctrl" || token == "control") return modifier_ctrl;
  if (token == "shift") return modifier_shift;
  if (token == "super" || token == "cmd" || token == "command" || token == "meta") return modifier_super;
  if (token == "cmdorctrl" || token == "cmdorcontrol" || token == "commandorctrl" || token == "commandorcontrol") {
    return modifier_ctrl;
  }
  return 0;
}

struct NamedKey {
  std::string_view lower_name;
  std::string_view canonical;
};

// Aliases share a canonical name: "esc" and "escape" both give "Escape", and "numpadenter" gives
// "Enter", so both Enter keys count as one. Lookup is by the lowercased token, so the first column
// must stay in lower case.
constexpr std::array<NamedKey, 32> named_keys{{
    {"space", "Space"},       {"enter", "Enter"},         {"return", "Enter"},     {"tab", "Tab"},
    {"escape", "Escape"},     {"esc", "Escape"},          {"backspace", "Backspace"}, {"delete", "Delete"},
    {"del", "Delete"},        {"insert", "Insert"},       {"home", "Home"},        {"end", "End"},
    {"pageup", "PageUp"},     {"pagedown", "PageDown"},   {"up", "Up"},            {"down", "Down"},
    {"left", "Left"},         {"right", "Right"},         {"plus", "Plus"},        {"printscreen", "PrintScreen"},
    {"print", "PrintScreen"}, {"numpadadd", "NumpadAdd"}, {"numpadsubtract", "NumpadSubtract"},
    {"numpadmultiply", "NumpadMultiply"}, {"numpaddivide", "NumpadDivide"}, {"numpaddecimal", "NumpadDecimal"},
    {"numpadenter", "Enter"}, {"arrowup", "Up"},          {"arrowdown", "Down"},   {"arrowleft", "Left"},
    {"arrowright", "Right"},  {"capslock", "CapsLock"},
}};

// The canonical name of a key token; empty when the token names no key.
std::string key_of(std::string_view token) {
  if (token.size() == 1) {
    const char c = token[0];
    if (std::isalpha(static_cast<unsigned char>(c))) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::isdigit(static_cast<unsigned char>(c))) return std::string(1, c);
    if (std::string_view("`-=[]\\;',./").find(c) != std::string_view::npos) return std::string(1, c);
    return {};
  }
  const std::string low = lower(token);
  // For "f12", n goes 0, 1, 12 and the result is "F12"; "f25" is out of range and "f05" is refused
  // for its leading zero. Returning early loses nothing, as no two- or three-letter entry in
  // named_keys starts with f.
  if (low.size() >= 2 && low.size() <= 3 && low[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < low.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(low[i]))) return {};
      n = n * 10 + (low[i] - '0');
    }
    if (n >= 1 && n <= 24 && low[1] != '0') return "F" + std::to_string(n);
    return {};
  }
  if (low.size() == 7 && low.starts_with("numpad") && std::isdigit(static_cast<unsigned char>(low[6]))) {
    return "Numpad" + std::string(1, low[6]);
  }
  for (const NamedKey& named : named_keys) {
    if (named.lower_name == low) return std::string(named.canonical);
  }
  return {};
}

}  // namespace

// Ctrl+Shift+A has modifiers 1 | 4 = 5, so its identity is "5|A".
std::string Accelerator::identity() const { return std::to_string(modifiers) + "|" + key; }

Result<Accelerator> parse_accelerator(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    // A "+" right after another separator (or at the start) is the key "+"
    // itself only when it ends the text: "Ctrl++" names Ctrl and Plus.
    if (plus == std::string_view::npos) {
      tokens.push_back(trim_blanks(text.substr(start)));
      break;
    }
    tokens.push_back(trim_blanks(text.substr(start, plus - start)));
    start = plus + 1;
  }
  // "Ctrl++" splits into "Ctrl", "" and "": one empty token is dropped and the other becomes Plus.
  // "+" alone gives Plus without modifiers, while "Ctrl+" has just one empty token and fails
  // below.
  if (tokens.size() >= 2 && tokens.back().empty() && tokens[tokens.size() - 2].empty()) {
    tokens.pop_back();
    tokens.back() = "Plus";
  }
  Accelerator result;
  bool have_key = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    if (token.empty()) return fail("快捷键为空或格式不正确");
    const bool last = i + 1 == tokens.size();
    // A modifier name in last place is not taken as a modifier: "Ctrl" alone goes to key_of and
    // fails there as an unknown key. A repeated modifier just sets the same bit again.
    if (const std::uint8_t m = modifier_of(lower(token)); m != 0 && !last) {
      result.modifiers |= m;
      continue;
    }
    if (!last) return fail("无法识别的修饰键 " + std::string(token));
    std::string key = key_of(token);
    if (key.empty()) return fail("无法识别的按键 " + std::string(token));
    result.key = std::move(key);
    have_key = true;
  }
  if (!have_key) return fail("快捷键缺少按键");
  return result;
}

}  // namespace shell
