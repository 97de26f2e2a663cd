#include "app/keystroke.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace gantrove;
using namespace gantrove::app;
using input::InjectError;
using input::Keysym;

namespace {

using M = ChordModifier;

ChordKey letter(char c) { return ChordKey{ChordKey::Kind::Character, {}, 0, c}; }
ChordKey fkey(int n) { return ChordKey{ChordKey::Kind::Function, {}, n, 0}; }
ChordKey named(NamedKey k) { return ChordKey{ChordKey::Kind::Named, k, 0, 0}; }

struct GrammarCase {
  std::string text;
  std::variant<Chord, std::string_view> expected;
};

std::string padded(std::string chord, size_t size) {
  chord.insert(0, size - chord.size(), ' ');
  return chord;
}

}  // namespace

TEST(ChordGrammar, Table) {
  const GrammarCase cases[] = {
      // Length counts bytes before trimming.
      {padded("Control+Shift+Alt+Meta+K", 64), Chord{{M::Control, M::Shift, M::Alt, M::Meta}, letter('k')}},
      {padded("Control+Shift+Alt+Meta+K", 65), kChordTooLong},
      {std::string(65, '+'), kChordTooLong},
      {"Ctrl+" + std::string(60, '\xc3'), kChordTooLong},  // bytes, not characters
      {"Ctrl+" + std::string(59, '\xc3'), kChordBadKey},
      // Unicode white space around parts; other invisible characters are not white space.
      {" ctrl + shift + k ", Chord{{M::Control, M::Shift}, letter('k')}},
      {"\u00a0Ctrl\u3000+\u2003K\u205f\u0085", Chord{{M::Control}, letter('k')}},
      {"\tAlt\n+\u2028F5\u202f", Chord{{M::Alt}, fkey(5)}},
      {"Ctrl+\u200bK", kChordBadKey},
      {"Ctrl+\ufeffK", kChordBadKey},
      {"Ctrl+\u3000", kChordParts},
      // Part counts and empty parts.
      {"", kChordParts},
      {"   ", kChordParts},
      {"k", Chord{{}, letter('k')}},
      {"Ctrl+Alt+Shift+Meta+K", Chord{{M::Control, M::Alt, M::Shift, M::Meta}, letter('k')}},
      {"Ctrl+Alt+Shift+Meta+Super+K", kChordParts},  // six parts, before the repeated Meta
      {"Ctrl++", kChordParts},
      {"Ctrl+", kChordParts},
      {"+K", kChordParts},
      {"Win++", kChordParts},                       // the empty part before the bad modifier
      // Every modifier name in any letter case.
      {"CTRL+k", Chord{{M::Control}, letter('k')}},
      {"Control+k", Chord{{M::Control}, letter('k')}},
      {"sHiFt+k", Chord{{M::Shift}, letter('k')}},
      {"alt+k", Chord{{M::Alt}, letter('k')}},
      {"Option+k", Chord{{M::Alt}, letter('k')}},
      {"META+k", Chord{{M::Meta}, letter('k')}},
      {"Super+k", Chord{{M::Meta}, letter('k')}},
      {"command+k", Chord{{M::Meta}, letter('k')}},
      {"Shift+Ctrl+k", Chord{{M::Shift, M::Control}, letter('k')}},  // the order written
      // Unknown and repeated modifiers.
      {"Win+K", kChordUnknownModifier},
      {"Fn+K", kChordUnknownModifier},
      {"Cmd+K", kChordUnknownModifier},
      {"Ctr\xc5\x82+K", kChordUnknownModifier},
      {"Ctrl+Control+K", kChordRepeatedModifier},
      {"Shift+Shift+K", kChordRepeatedModifier},
      {"Super+Meta+K", kChordRepeatedModifier},
      {"Option+ALT+K", kChordRepeatedModifier},
      // Which sentence wins: the first failing rule, modifiers from the left.
      {"Win+!", kChordUnknownModifier},
      {"Ctrl+Ctrl+!", kChordRepeatedModifier},
      {"Win+Ctrl+Ctrl+K", kChordUnknownModifier},
      {"Ctrl+Ctrl+Win+K", kChordRepeatedModifier},
      // Function keys.
      {"Ctrl+F0", kChordBadKey},
      {"F1", Chord{{}, fkey(1)}},
      {"Ctrl+f12", Chord{{M::Control}, fkey(12)}},
      {"F20", Chord{{}, fkey(20)}},
      {"Ctrl+F21", kChordBadKey},
      {"Ctrl+F1A", kChordBadKey},
      {"F256", kChordBadKey},
      {"F-1", kChordBadKey},
      {"F05", Chord{{}, fkey(5)}},
      {"F0005", Chord{{}, fkey(5)}},
      {"F+", kChordParts},                 // "+" always splits, so "F+5" never reaches the key
      {"Ctrl+F+5", kChordUnknownModifier},
      {"F 5", kChordBadKey},
      // "F" alone is the letter f.
      {"F", Chord{{}, letter('f')}},
      {"Ctrl+f", Chord{{M::Control}, letter('f')}},
      // Letters in either case, digits.
      {"K", Chord{{}, letter('k')}},
      {"Shift+1", Chord{{M::Shift}, letter('1')}},
      {"0", Chord{{}, letter('0')}},
      // Named keys in any case.
      {"Ctrl+pageup", Chord{{M::Control}, named(NamedKey::PageUp)}},
      {"PAGEDOWN", Chord{{}, named(NamedKey::PageDown)}},
      {"up", Chord{{}, named(NamedKey::Up)}},
      {"DownArrow", Chord{{}, named(NamedKey::Down)}},
      {"leftarrow", Chord{{}, named(NamedKey::Left)}},
      {"Right", Chord{{}, named(NamedKey::Right)}},
      {"esc", Chord{{}, named(NamedKey::Escape)}},
      {"Escape", Chord{{}, named(NamedKey::Escape)}},
      {"TAB", Chord{{}, named(NamedKey::Tab)}},
      {"End", Chord{{}, named(NamedKey::End)}},
      {"hOmE", Chord{{}, named(NamedKey::Home)}},
      {"Enter", Chord{{}, named(NamedKey::Return)}},
      {"return", Chord{{}, named(NamedKey::Return)}},
      {"Alt+Space", Chord{{M::Alt}, named(NamedKey::Space)}},
      {"delete", Chord{{}, named(NamedKey::Delete)}},
      {"BackSpace", Chord{{}, named(NamedKey::Backspace)}},
      {"Page Up", kChordBadKey},
      {"Del", kChordBadKey},
      // Non-ASCII and punctuation keys.
      {"Ctrl+\xc3\xa9", kChordBadKey},        // é
      {"Ctrl+\xc3\x89", kChordBadKey},        // É
      {"Ctrl+\xef\xbd\x8b", kChordBadKey},    // fullwidth k
      {"Ctrl+!", kChordBadKey},
      {"Ctrl+kk", kChordBadKey},
  };
  for (const auto& c : cases) {
    auto parsed = parse_chord(c.text);
    if (auto* chord = std::get_if<Chord>(&c.expected)) {
      ASSERT_TRUE(parsed.has_value()) << "\"" << c.text << "\": " << parsed.error();
      EXPECT_EQ(*parsed, *chord) << "\"" << c.text << "\"";
    } else {
      ASSERT_FALSE(parsed.has_value()) << "\"" << c.text << "\" parsed";
      EXPECT_EQ(parsed.error(), std::get<std::string_view>(c.expected)) << "\"" << c.text << "\"";
    }
  }
}

TEST(ChordGrammar, KeyTable) {
  EXPECT_EQ(keysym_of(M::Control), input::keysym::kControlL);
  EXPECT_EQ(keysym_of(M::Shift), input::keysym::kShiftL);
  EXPECT_EQ(keysym_of(M::Alt), input::keysym::kAltL);
  EXPECT_EQ(keysym_of(M::Meta), input::keysym::kSuperL);
  EXPECT_EQ(keysym_of(fkey(1)), 0xffbeu);
  EXPECT_EQ(keysym_of(fkey(20)), 0xffd1u);
  EXPECT_EQ(keysym_of(letter('k')), Keysym('k'));
  EXPECT_EQ(keysym_of(letter('7')), Keysym('7'));
  std::set<Keysym> named_syms;
  for (int k = 0; k <= static_cast<int>(NamedKey::PageDown); ++k)
    named_syms.insert(keysym_of(named(static_cast<NamedKey>(k))));
  EXPECT_EQ(named_syms.size(), 14u) << "every named key has its own key";
  EXPECT_EQ(keysym_of(named(NamedKey::PageUp)), input::keysym::kPageUp);
  EXPECT_EQ(keysym_of(named(NamedKey::Return)), input::keysym::kReturn);

  // Every name of the key table and every modifier, down to the X keysym that is sent.
  const std::pair<const char*, Keysym> table[] = {
      {"UP", 0xff52},     {"UPARROW", 0xff52},    {"DOWN", 0xff54},   {"DOWNARROW", 0xff54},
      {"LEFT", 0xff51},   {"LEFTARROW", 0xff51},  {"RIGHT", 0xff53},  {"RIGHTARROW", 0xff53},
      {"ESC", 0xff1b},    {"ESCAPE", 0xff1b},     {"TAB", 0xff09},    {"END", 0xff57},
      {"HOME", 0xff50},   {"ENTER", 0xff0d},      {"RETURN", 0xff0d}, {"SPACE", 0x0020},
      {"DELETE", 0xffff}, {"BACKSPACE", 0xff08},  {"PAGEUP", 0xff55}, {"PAGEDOWN", 0xff56},
      {"F1", 0xffbe},     {"F12", 0xffc9},        {"F13", 0xffca},    {"F20", 0xffd1},
  };
  for (auto [name, sym] : table) {
    auto chord = parse_chord(name);
    ASSERT_TRUE(chord) << name;
    EXPECT_EQ(keysym_of(chord->key), sym) << name;
  }
  auto all = parse_chord("Control+Shift+Option+Command+K");
  ASSERT_TRUE(all);
  std::vector<Keysym> modifiers;
  for (auto m : all->modifiers) modifiers.push_back(keysym_of(m));
  EXPECT_EQ(modifiers, (std::vector<Keysym>{0xffe3, 0xffe1, 0xffe9, 0xffeb}));
}

namespace {

// Logs every call; fails the operations it is told to fail. Discarding it releases again what
// it still counts as held, as the real injectors do.
class FakeInjector : public input::KeyInjector {
 public:
  struct Script {
    std::vector<std::string> log;
    std::set<std::string> failing;  // e.g. "press 65505", "click 107", "release 65507"
    InjectError error{InjectError::Kind::Simulate,
                      "not all input events were sent. they may have been blocked by UIPI"};
  };
  explicit FakeInjector(Script& script) : script_(script) {}
  ~FakeInjector() override {
    script_.log.push_back("discard");
    for (auto key : held_) script_.log.push_back("discard-release " + std::to_string(key));
  }
  std::expected<void, InjectError> press(Keysym key) override {
    if (!step("press", key)) return std::unexpected(script_.error);
    held_.insert(key);
    return {};
  }
  std::expected<void, InjectError> release(Keysym key) override {
    if (!step("release", key)) return std::unexpected(script_.error);
    held_.erase(key);
    return {};
  }
  std::expected<void, InjectError> click(Keysym key) override {
    if (!step("click", key)) return std::unexpected(script_.error);
    return {};
  }

 private:
  bool step(const char* what, Keysym key) {
    std::string entry = std::string(what) + " " + std::to_string(key);
    script_.log.push_back(entry);
    return !script_.failing.contains(entry);
  }
  Script& script_;
  std::multiset<Keysym> held_;
};

const std::string kCtrl = std::to_string(input::keysym::kControlL);
const std::string kAlt = std::to_string(input::keysym::kAltL);
const std::string kShift = std::to_string(input::keysym::kShiftL);
const std::string kK = std::to_string(Keysym('k'));

}  // namespace

TEST(ChordSending, ModifiersPressedInOrderAndReleasedInReverseWhateverFails) {
  struct Case {
    const char* name;
    std::set<std::string> failing;
    std::vector<std::string> log;
    std::string answer;  // empty: success
  };
  const std::string blocked =
      "Simulate(\"not all input events were sent. they may have been blocked by UIPI\")";
  const Case cases[] = {
      {"success",
       {},
       {"press " + kCtrl, "press " + kAlt, "press " + kShift, "click " + kK, "release " + kShift,
        "release " + kAlt, "release " + kCtrl, "discard"},
       ""},
      {"third modifier refused",
       {"press " + kShift},
       {"press " + kCtrl, "press " + kAlt, "press " + kShift, "release " + kAlt, "release " + kCtrl,
        "discard"},
       "Could not press the modifier: " + blocked},
      {"first modifier refused",
       {"press " + kCtrl},
       {"press " + kCtrl, "discard"},
       "Could not press the modifier: " + blocked},
      {"click refused",
       {"click " + kK},
       {"press " + kCtrl, "press " + kAlt, "press " + kShift, "click " + kK, "release " + kShift,
        "release " + kAlt, "release " + kCtrl, "discard"},
       "Could not send the key: " + blocked},
      // A failed release is ignored; the discarded injector lets go of that key again.
      {"release refused",
       {"release " + kAlt},
       {"press " + kCtrl, "press " + kAlt, "press " + kShift, "click " + kK, "release " + kShift,
        "release " + kAlt, "release " + kCtrl, "discard", "discard-release " + kAlt},
       ""},
  };
  auto chord = parse_chord("Ctrl+Alt+Shift+K");
  ASSERT_TRUE(chord);
  for (const Case& c : cases) {
    FakeInjector::Script script;
    script.failing = c.failing;
    auto sent = send_chord(*chord, std::make_unique<FakeInjector>(script));
    EXPECT_EQ(script.log, c.log) << c.name;
    EXPECT_EQ(sent ? std::string() : sent.error(), c.answer) << c.name;
  }
}

TEST(ChordSending, ErrorsAppearInTheirDebugForm) {
  struct Case {
    InjectError error;
    const char* debug;
  };
  const Case cases[] = {
      {{InjectError::Kind::NoEmptyKeycodes, ""}, "NoEmptyKeycodes"},
      {{InjectError::Kind::Mapping, "bad \"sym\"\\\n"}, R"(Mapping("bad \"sym\"\\\n"))"},
      {{InjectError::Kind::Unmapping, "x"}, R"(Unmapping("x"))"},
      {{InjectError::Kind::InvalidInput, "\x01\t"}, R"(InvalidInput("\u{1}\t"))"},
  };
  auto chord = parse_chord("F13");
  ASSERT_TRUE(chord);
  for (const Case& c : cases) {
    FakeInjector::Script script;
    script.failing = {"click " + std::to_string(input::keysym::function_key(13))};
    script.error = c.error;
    auto sent = send_chord(*chord, std::make_unique<FakeInjector>(script));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), std::string("Could not send the key: ") + c.debug);
  }
}

TEST(SimulateKeystroke, RefusesBeforeSendingAnything) {
  app::testing::FakeApp app;
  struct Case {
    desktop::Json args;
    std::string answer;
  };
  // The sentences byte for byte (the range in the last one has an en dash, U+2013).
  const Case cases[] = {
      {{{"chord", std::string(65, 'K')}}, "The key combination is too long."},
      {{{"chord", "Ctrl++"}}, "Enter one key with up to four modifiers, such as Ctrl+Shift+K."},
      {{{"chord", "Win+K"}}, "Only Ctrl, Shift, Alt, and Meta can be used as modifiers."},
      {{{"chord", "Ctrl+Control+K"}}, "A modifier cannot appear more than once."},
      {{{"chord", "Ctrl+\xc3\xa9"}},
       "Use a letter, number, function key (F1\xe2\x80\x93" "F20), or named key such as Enter, "
       "Space, or an arrow."},
      {desktop::Json::object(),
       desktop::refusal_missing_argument("simulate_keystroke", "chord")},
      {{{"chord", 5}}, desktop::refusal_argument_type("simulate_keystroke", "chord", "a string")},
  };
  for (const Case& c : cases) {
    auto answer = app::testing::call(app, "simulate_keystroke", c.args);
    EXPECT_TRUE(answer.handled);
    EXPECT_FALSE(answer.resolved) << c.args;
    EXPECT_EQ(answer.value, c.answer) << c.args;
  }
}
