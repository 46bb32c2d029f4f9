#pragma once
// Accelerator texts ("Alt+Shift+A", "CmdOrCtrl+,") and the key combinations
// they name. Pure text work, safe from any thread.
//
// Tokens are joined by "+", compared without regard to case, with blanks
// around a token allowed. Modifiers: alt/option, ctrl/control, shift, super,
// cmd/command, and cmdorctrl/cmdorcontrol/commandorctrl/commandorcontrol.
// Off the Mac the Command key is the Super key and "CmdOrCtrl" means Control.
// Exactly one further token names the key: A–Z, 0–9, F1–F24, Numpad0–9 and
// the keypad operators, the named keys (Space, Enter, Tab, Escape, Backspace,
// Delete, Insert, Home, End, PageUp, PageDown, Up, Down, Left, Right, Plus,
// PrintScreen) or one of the punctuation characters ` - = [ ] \ ; ' , . /
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell {

enum Modifier : std::uint8_t {
  modifier_ctrl = 1,
  modifier_alt = 2,
  modifier_shift = 4,
  modifier_super = 8,
};

struct Accelerator {
  std::uint8_t modifiers = 0;  // Modifier bits
  std::string key;             // canonical key name: "A", "7", "F5", "Numpad3", "Space", ",", …
  bool operator==(const Accelerator&) const = default;
  // The identity of the combination: equal modifiers and key, equal identity.
  std::string identity() const;
};

// The combination, or a failure saying what is wrong with the text.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace shell
