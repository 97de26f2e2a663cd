#include "input/shortcuts.hpp"

#include <gtest/gtest.h>

using namespace gantrove::input;

TEST(Accelerator, ParsesTheFormsThePagesUse) {
  struct Case {
    const char* text;
    std::uint8_t modifiers;
    Keysym key;
  };
  const Case cases[] = {
      {"CommandOrControl+Shift+K", kModControl | kModShift, 'k'},
      {"CommandOrControl+Alt+Shift+Super+F12", kModControl | kModAlt | kModShift | kModSuper,
       keysym::function_key(12)},
      {"F9", 0, keysym::function_key(9)},
      {"Alt+F5", kModAlt, keysym::function_key(5)},
      {"cmdorctrl+k", kModControl, 'k'},
      {"Ctrl+Control+K", kModControl, 'k'},
      {"Meta+Command+Cmd+1", kModSuper, '1'},
      {"Option+7", kModAlt, '7'},
      {"Shift+!", kModShift, '!'},
      {" Ctrl + Space ", kModControl, keysym::kSpace},
      {"Ctrl\u00a0+\u3000K\v", kModControl, 'k'},  // parts lose Unicode white space, as chords do
      {"Ctrl+ENTER", kModControl, keysym::kReturn},
      {"Ctrl+ArrowUp", kModControl, keysym::kUp},
      {"Ctrl+PageDown", kModControl, keysym::kPageDown},
      {"Ctrl+Plus", kModControl, '+'},
      {"Ctrl+F24", kModControl, keysym::function_key(24)},
      {"Ctrl+\xc3\x96", kModControl, 0xf6},          // Ö names the ö key
      {"Ctrl+\xe2\x82\xac", kModControl, 0x010020ac},  // €
  };
  for (const Case& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
  }
}

TEST(Accelerator, RefusesIncompleteOrUnknownParts) {
  for (const char* text : {"", "Ctrl+", "Ctrl++K", "+K", "CommandOrControl+Shift", "Super",
                           "Hyper+K", "Ctrl+F0", "Ctrl+F25", "Ctrl+F01", "Ctrl+Foo",
                           "Ctrl+\xc3", "Ctrl+ab"}) {
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_TRUE(parsed.error().starts_with("The shortcut \"" + std::string(text) + "\" is not valid: "))
        << parsed.error();
  }
}
