// Accelerator texts: what parses, to what, and what is refused.
#include <gtest/gtest.h>

#include "shell/accelerator.h"

namespace {

using shell::modifier_alt;
using shell::modifier_ctrl;
using shell::modifier_shift;
using shell::modifier_super;

// Passes texts through parse_accelerator and checks the modifier bits and key name that come out,
// then the texts it must refuse, then that identity() is equal for two spellings of one
// combination. Modifiers are flags joined with or, so their order in the text is lost, and key
// names come back in one spelling: "a" gives "A".
TEST(Accelerator, ParsesTheFormsThePagesAndTablesWrite) {
  struct Case {
    const char* text;
    std::uint8_t modifiers;
    const char* key;
  };
  // CmdOrCtrl means Ctrl here while Cmd alone means Super. In "Ctrl++" the second plus is the key
  // itself, named Plus. A key may also stand without modifiers, as F24 does.
  const Case cases[] = {
      {"Alt+Shift+A", modifier_alt | modifier_shift, "A"},
      {"shift + alt + a", modifier_alt | modifier_shift, "A"},
      {"CmdOrCtrl+,", modifier_ctrl, ","},
      {"CommandOrControl+Q", modifier_ctrl, "Q"},
      {"Ctrl+Option+Super+F12", modifier_ctrl | modifier_alt | modifier_super, "F12"},
      {"Cmd+Space", modifier_super, "Space"},
      {"Ctrl+Numpad7", modifier_ctrl, "Numpad7"},
      {"Ctrl+PageDown", modifier_ctrl, "PageDown"},
      {"Control+\\", modifier_ctrl, "\\"},
      {"Ctrl++", modifier_ctrl, "Plus"},
      {"F24", 0, "F24"},
      {"Alt+Enter", modifier_alt, "Enter"},
  };
  for (const Case& c : cases) {
    auto parsed = shell::parse_accelerator(c.text);
    // Stops the test on a refusal, because the lines below read value().
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed.value().modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed.value().key, c.key) << c.text;
  }
}

TEST(Accelerator, RefusesWhatNamesNoCombination) {
  // There must be exactly one key: "Alt+Shift" has none and "A+B" has two. F0 and F25 lie just
  // outside the function keys.
  for (const char* text : {"", "Alt+Shift", "Alt+", "Hyper+A", "Ctrl+F25", "Ctrl+F0", "A+B", "Ctrl+Nonsense",
                           "Ctrl+Alt+Numpad"}) {
    EXPECT_FALSE(shell::parse_accelerator(text).ok()) << text;
  }
}

TEST(Accelerator, IdentityIgnoresCaseAndOrder) {
  EXPECT_EQ(shell::parse_accelerator("Alt+Shift+A").value().identity(),
            shell::parse_accelerator("shift+ALT+a").value().identity());
  EXPECT_NE(shell::parse_accelerator("Alt+Shift+A").value().identity(),
            shell::parse_accelerator("Alt+A").value().identity());
}

}  // namespace
