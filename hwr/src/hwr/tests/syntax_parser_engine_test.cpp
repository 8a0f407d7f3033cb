// Syntax parser interface and automaton engine: table compilation and lookup,
// the two run procedures and their actions, the parser object and the
// unimplemented Parse forms.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/hwr/syntax_parser/cyrillic_syntax_parser.h"
#include "hwr/src/hwr/syntax_parser/greek_syntax_parser.h"
#include "hwr/src/hwr/syntax_parser/latin_syntax_parser.h"
#include "hwr/src/hwr/syntax_parser/syntax_automaton.h"
#include "hwr/src/hwr/syntax_parser/thai_cluster_automaton.h"
#include "hwr/src/hwr/syntax_parser/thai_syntax_parser.h"
#include "hwr/src/hwr/syntax_parser/word_shape_automata.h"

namespace varnel::hwr {
namespace {

// A parser with the base behaviour only, to drive the word-shape run.
class PlainParser : public SyntaxParser {
 public:
  // The three overloads report success and leave their outputs alone. The run procedures take from
  // this object only what SetLanguage stored in the base.
  Result Parse(const std::wstring&, std::wstring*, bool*, std::uint32_t*) override {
    return kSuccess;
  }
  Result Parse(const std::wstring&, bool*) override { return kSuccess; }
  Result Parse(const std::wstring&, std::wstring*, bool*, std::uint32_t*, std::uint32_t*) override {
    return kSuccess;
  }
};

// The transition each character takes, read from the tables.
std::uint16_t Target(const SyntaxAutomaton& a, std::uint16_t state, std::uint32_t c) {
  // Transition gives the index of a transition and not a state; targets turns that index into the
  // next state.
  return a.targets[a.Transition(state, c)];
}

TEST(SyntaxAutomatonTest, SingleKeyIsSearchedBeforeAnOverlappingRange) {
  // Hand-written tables: state 1 has the single key 'B' -> 3 and the range
  // 'A'..'C' -> 2, state 2 has NUL -> 3; 3 accepts.
  SyntaxAutomaton a;
  // A state uses one key per single and two per range. State 1 takes 1 + 2 = 3 keys and state 2
  // takes 1, which gives the offsets 0, 0, 3, 4.
  a.key_offset = {0, 0, 3, 4};
  a.single_count = {0, 1, 1, 0};
  a.range_count = {0, 1, 0, 0};
  // Each state has one index per single, one per range and a last one for its default: 1, 3, 2 and
  // 1 slots, hence the offsets 0, 1, 4, 6.
  a.index_offset = {0, 1, 4, 6};
  a.keys = {'B', 'A', 'C', 0};
  // State 1 owns slots 1 to 3, holding transitions 1, 2 and 0. 'B' matches the single key and
  // takes transition 1 to state 3, 'A' falls into the range and takes transition 2 to state 2, and
  // 'D' takes the default, transition 0, to the error state 0.
  a.indices = {0, 1, 2, 0, 3, 0, 0};
  a.targets = {0, 3, 2, 3};
  a.action_offsets = {0, 0, 0, 0};
  // Offset 0 points at a list of length 0, so no transition here runs an action.
  a.actions = {0};
  a.first_final = 3;
  EXPECT_EQ(3, Target(a, 1, 'B'));
  EXPECT_EQ(2, Target(a, 1, 'A'));
  EXPECT_EQ(2, Target(a, 1, 'C'));
  EXPECT_EQ(0, Target(a, 1, 'D'));
  EXPECT_EQ(0, Target(a, 1, '@'));
  // A character above U+FFFF whose low 16 bits match a key takes the default.
  EXPECT_EQ(0, Target(a, 1, 0x10042));
  EXPECT_EQ(3, Target(a, 2, 0));
}

TEST(SyntaxAutomatonTest, CompiledTablesMatchTheGrammarForEveryCharacter) {
  // Random grammars: every BMP character must take exactly the transition
  // the grammar gave it, whether it ended up a single key or in a range.
  std::mt19937 random(7);
  // The seed is fixed and the generator's sequence is set by the standard, so a failing round can
  // be repeated.
  for (int round = 0; round < 5; ++round) {
    const std::uint16_t states = 6;
    SyntaxAutomatonBuilder builder(states);
    std::map<std::pair<int, std::uint32_t>, std::pair<std::uint16_t, int>> expected;
    for (int edge = 0; edge < 60; ++edge) {
      // Gives 1 to 4: the builder refuses edges out of the error state 0 and the accepting state
      // 5. The target may be any of the six.
      const auto from = static_cast<std::uint16_t>(1 + random() % (states - 2));
      const auto to = static_cast<std::uint16_t>(random() % states);
      const std::uint32_t low = random() % 0x10000;
      // Each edge covers 1 to 5 neighbouring characters, cut off at U+FFFF.
      const std::uint32_t high = std::min<std::uint32_t>(0xFFFF, low + random() % 5);
      const int action = static_cast<int>(random() % 3);
      std::vector<std::int8_t> actions;
      if (action != 0) actions.push_back(static_cast<std::int8_t>(action));
      builder.Add(from, CharSet().Add(low, high), to, actions);
      // A later edge overwrites an earlier one for the same state and character, so the builder
      // must let the last Add win as well.
      for (std::uint32_t c = low; c <= high; ++c) expected[{from, c}] = {to, action};
    }
    const SyntaxAutomaton a = builder.Build();
    ASSERT_EQ(states, a.num_states());
    for (std::uint16_t s = 0; s < states; ++s) {
      // Goes one past U+FFFF; 0x10000 is in no grammar and must take the default.
      for (std::uint32_t c = 0; c <= 0x10000; ++c) {
        const std::uint16_t t = a.Transition(s, c);
        auto found = expected.find({s, c});
        if (found == expected.end()) {
          ASSERT_EQ(0, a.targets[t]) << s << " " << c;
          ASSERT_EQ(0, a.action_offsets[t]);
          continue;
        }
        ASSERT_EQ(found->second.first, a.targets[t]) << s << " " << c;
        if (found->second.second == 0) {
          ASSERT_EQ(0, a.action_offsets[t]);
        } else {
          // An action list starts with its length, followed by the ids; offset 0 is kept for "no
          // actions".
          const std::int8_t* list = a.actions.data() + a.action_offsets[t];
          ASSERT_EQ(1, list[0]);
          ASSERT_EQ(found->second.second, list[1]);
        }
      }
    }
  }
}

TEST(SyntaxAutomatonTest, BuilderRejectsGrammarsTheTablesCannotHold) {
  // Four states make 0 the error state and 3 the accepting one, so only 1 and 2 may have outgoing
  // edges.
  SyntaxAutomatonBuilder builder(4);
  EXPECT_THROW(builder.Add(0, CharSet().Add('a'), 2), std::logic_error);  // from error
  EXPECT_THROW(builder.Add(3, CharSet().Add('a'), 2), std::logic_error);  // from accept
  EXPECT_THROW(builder.Add(1, CharSet().Add('a'), 4), std::logic_error);  // no such state
  EXPECT_THROW(builder.Add(1, CharSet().Add(0x10000), 2), std::logic_error);
  SyntaxAutomatonBuilder wide(4);
  // Taking every second character leaves gaps, so the 128 characters cannot be joined into ranges.
  // Each Add is accepted on its own; only Build sees that the state has too many single keys.
  for (std::uint32_t c = 0; c < 128 * 2; c += 2) wide.Add(1, CharSet().Add(c), 2);
  EXPECT_THROW(wide.Build(), std::logic_error);  // 128 single keys
}

// Shape of every compiled automaton: one accepting state, the highest, with
// no transitions; only NUL enters it; every default leads to the error state.
void ExpectAutomatonShape(const SyntaxAutomaton& a, std::size_t expected_states) {
  // The later loops index the tables by state, so a wrong state count ends the check here.
  ASSERT_EQ(expected_states, a.num_states());
  EXPECT_EQ(expected_states - 1, a.first_final);
  for (std::size_t s = 0; s < a.num_states(); ++s) {
    const unsigned singles = static_cast<unsigned>(a.single_count[s]);
    const unsigned ranges = static_cast<unsigned>(a.range_count[s]);
    const std::uint16_t* key = a.keys.data() + a.key_offset[s];
    const std::uint16_t* index = a.indices.data() + a.index_offset[s];
    // The default sits in the slot after the singles and the ranges.
    EXPECT_EQ(0, a.targets[index[singles + ranges]]) << "default of " << s;
    if (s == 0 || s == a.first_final) {
      EXPECT_EQ(0u, singles + ranges) << s;
    }
    for (unsigned i = 0; i < singles; ++i) {
      if (i > 0) {
        // Single keys must rise strictly, which also rules out duplicates.
        EXPECT_LT(key[i - 1], key[i]);
      }
      // Character 0 is the only key allowed to reach the accepting state, so a word can be
      // accepted only at its terminating NUL.
      if (a.targets[index[i]] == a.first_final) {
        EXPECT_EQ(0, key[i]) << s;
      }
    }
    for (unsigned j = 0; j < ranges; ++j) {
      // Range bounds follow the singles in pairs: with one single key, range 0 is key[1] to
      // key[2].
      const std::uint16_t low = key[singles + 2 * j];
      const std::uint16_t high = key[singles + 2 * j + 1];
      EXPECT_LE(low, high);
      if (j > 0) {
        // The key just before low is the upper bound of the previous range, so ranges are ordered
        // and do not overlap.
        EXPECT_LT(key[singles + 2 * j - 1], low);
      }
      // NUL has to be a single key; no range may lead to the accepting state.
      EXPECT_NE(a.first_final, a.targets[index[singles + j]]) << s;
    }
  }
}

TEST(SyntaxAutomatonTest, WordShapeAutomataHaveTheirVariantsStateCounts) {
  struct Case {
    WordShapeLanguage language;
    std::size_t states;
  };
  // The counts include the error and the accepting state. A grammar change that adds or removes a
  // state has to be followed here.
  const Case cases[] = {
      {WordShapeLanguage::kBulgarian, 23},  {WordShapeLanguage::kKazakh, 23},
      {WordShapeLanguage::kRussian, 23},    {WordShapeLanguage::kUkrainian, 23},
      {WordShapeLanguage::kBasque, 23},     {WordShapeLanguage::kCatalan, 23},
      {WordShapeLanguage::kGalician, 23},   {WordShapeLanguage::kLatvian, 23},
      {WordShapeLanguage::kLithuanian, 23}, {WordShapeLanguage::kSerbian, 23},
      {WordShapeLanguage::kSlovak, 23},     {WordShapeLanguage::kCroatian, 24},
      {WordShapeLanguage::kEstonian, 24},   {WordShapeLanguage::kSlovenian, 24},
      {WordShapeLanguage::kGreek, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.language));
    ExpectAutomatonShape(WordShapeAutomaton(c.language), c.states);
  }
}

TEST(SyntaxAutomatonTest, ThaiAutomatonHasTheSharedShape) {
  const SyntaxAutomaton& a = ThaiClusterAutomaton();
  // The count is compared with itself, so this call checks only the structure and fixes no number
  // of states.
  ExpectAutomatonShape(a, a.num_states());
  // Outside the alphabet nothing is accepted in any state.
  for (std::size_t s = 0; s < a.num_states(); ++s) {
    for (std::uint32_t c : {0x20u, 0x41u, 0x0E3Au, 0x0E3Fu, 0x0E4Eu, 0x0E4Fu, 0x0E5Au, 0x1F600u}) {
      EXPECT_EQ(0, Target(a, static_cast<std::uint16_t>(s), c)) << s << " " << c;
    }
  }
}

// A small grammar exercising every word-shape action: state 1 runs the list
// given per character and stays; NUL accepts.
SyntaxAutomaton ActionGrammar() {
  // State 0 is the error state, 1 the loop and 2 the accepting state.
  SyntaxAutomatonBuilder b(3);
  b.Add(1, CharSet().Add('c'), 1, {kActionCopy});
  b.Add(1, CharSet().Add('s'), 1, {kActionSpace});
  b.Add(1, CharSet().Add('n'), 1, {kActionNumber});
  b.Add(1, CharSet().Add('p'), 1, {kActionPunctuation});
  b.Add(1, CharSet().Add('q'), 1, {kActionQuote});
  b.Add(1, CharSet().Add('t'), 1, {kActionQuoteToggle});
  b.Add(1, CharSet().Add('o'), 1, {kActionNumberOnly});
  b.Add(1, CharSet().Add('y'), 1, {kActionSymbolOnly});
  b.Add(1, CharSet().Add('x'), 1, {9, 42, kActionCopy});  // unknown ids are ignored
  b.Add(1, CharSet().Add('!'), 0, {kActionCopy});         // runs, then fails
  b.Add(1, CharSet().Add(0u), 2);
  return b.Build();
}

TEST(WordShapeRunTest, ActionsWriteTheFormAndFlags) {
  const SyntaxAutomaton a = ActionGrammar();
  PlainParser parser;
  // A number switch of 0 makes each number come out as the digit 0 in the form.
  parser.SetLanguage(LocaleCode::kNoLocale, 0);
  struct Case {
    std::wstring word;
    std::uint32_t flags_in;
    bool verdict;
    std::wstring form;
    std::uint32_t flags;
  };
  // Flags add up from character to character: in "np" the number sets 0x1 and the punctuation
  // 0x10, giving 0x11. The two "only" actions replace instead: "no" ends with 0x100 and without
  // 0x1, "py" with 0x800 and without 0x10. "qt" sets the quote bit 0x8 and toggles it off again,
  // while "t" alone toggles it on. In "c!c" the copy for '!' runs before the error state stops the
  // word, so the last c is not written.
  const Case cases[] = {
      {L"", 0, true, L"", 0},
      {L"ccsc", 0, true, L"cc c", 0},
      {L"cn", 0, true, L"c0", 0x1},
      {L"np", 0, true, L"0", 0x11},
      {L"q", 0, true, L"", 0x8},
      {L"qt", 0, true, L"", 0x0},
      {L"t", 0, true, L"", 0x8},
      {L"no", 0, true, L"0", 0x100},
      {L"py", 0, true, L"", 0x800},
      {L"x", 0, true, L"x", 0},
      {L"p", 0x40000000, true, L"", 0x40000010},  // the caller's bits stay
      {L"c!c", 0, false, L"c!", 0},               // output up to the failure
      {L"cz", 0, false, L"c", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word.begin(), c.word.end()));
    // Old text in the output must be gone afterwards, even when the word is rejected.
    std::wstring form = L"stale";
    std::uint32_t flags = c.flags_in;
    EXPECT_EQ(c.verdict, RunWordShapeAutomaton(a, parser, c.word, &form, &flags));
    EXPECT_EQ(c.form, form);
    EXPECT_EQ(c.flags, flags);
    // Without flags the same form and verdict come out.
    std::wstring bare;
    EXPECT_EQ(c.verdict, RunWordShapeAutomaton(a, parser, c.word, &bare, nullptr));
    EXPECT_EQ(c.form, bare);
  }
}

TEST(WordShapeRunTest, NumberTokenFollowsTheSwitch) {
  const SyntaxAutomaton a = ActionGrammar();
  PlainParser parser;
  std::wstring form;
  std::uint32_t flags = 0;
  // With the switch on, each number writes its own token; two in a row are not merged.
  parser.SetLanguage(LocaleCode::kNoLocale, 1);
  EXPECT_TRUE(RunWordShapeAutomaton(a, parser, L"cnn", &form, &flags));
  EXPECT_EQ(L"c<num><num>", form);
  // The value works as a switch and not as a count: the largest one still writes a single token.
  // The form still holds the previous result here, so the run has to clear it.
  parser.SetLanguage(LocaleCode::kNoLocale, 0xFFFFFFFFu);
  EXPECT_TRUE(RunWordShapeAutomaton(a, parser, L"n", &form, &flags));
  EXPECT_EQ(L"<num>", form);
}

TEST(WordShapeRunTest, EmbeddedNulAndWideCharactersAreRejected) {
  const SyntaxAutomaton a = ActionGrammar();
  PlainParser parser;
  std::wstring form;
  // The NUL leads into the accepting state, which has no transitions.
  EXPECT_FALSE(RunWordShapeAutomaton(a, parser, std::wstring(L"c\0c", 3), &form, nullptr));
  // The embedded NUL already enters the accepting state; the terminating NUL that follows finds no
  // transition there, so the word fails.
  EXPECT_FALSE(RunWordShapeAutomaton(a, parser, std::wstring(L"c\0", 2), &form, nullptr));
  // The low 16 bits are 0x63, the letter c, so a run that cut the character to 16 bits would
  // accept it.
  EXPECT_FALSE(RunWordShapeAutomaton(a, parser, std::wstring(1, wchar_t(0x10063)), &form, nullptr));
  EXPECT_FALSE(RunWordShapeAutomaton(a, parser, std::wstring(1, wchar_t(-1)), &form, nullptr));
}

TEST(ClusterRunTest, EmitAndNumberCutTheWord) {
  // 'a' continues a cluster, 'b' starts a new one (emit), '1' continues a
  // number begun by emit, 'x' ends a number and starts a cluster; NUL emits
  // from cluster states and ends numbers from number states.
  SyntaxAutomatonBuilder b(5);
  // State 0 is the error state and 1 the start.
  const std::uint16_t cluster = 2, number = 3, accept = 4;
  b.Add(1, CharSet().Add(L"ab"), cluster);
  b.Add(1, CharSet().Add('1'), number);
  b.Add(1, CharSet().Add(0u), accept);
  b.Add(cluster, CharSet().Add('a'), cluster);
  b.Add(cluster, CharSet().Add('b'), cluster, {kActionEmit});
  b.Add(cluster, CharSet().Add('1'), number, {kActionEmit});
  b.Add(cluster, CharSet().Add(0u), accept, {kActionEmit});
  b.Add(number, CharSet().Add('1'), number);
  b.Add(number, CharSet().Add(L"bx"), cluster, {kActionClusterNumber});
  // The extra id 7 must change nothing: "11" still gives one space and one number.
  b.Add(number, CharSet().Add(0u), accept, {kActionClusterNumber, 7});
  const SyntaxAutomaton a = b.Build();
  struct Case {
    std::wstring word;
    bool verdict;
    std::wstring form;
    std::uint32_t clusters, numbers;
  };
  // In "ab11x", b emits "a", the first 1 emits "b", x ends the number as one space, and the
  // closing NUL emits "x". That gives "ab x" with 3 clusters and 1 number. Text is written only
  // when a cluster ends, so "aa?" leaves nothing, while "ab1?" keeps the two clusters finished
  // before the failure and does not count its open number.
  const Case cases[] = {
      {L"", true, L"", 0, 0},        {L"aab", true, L"aab", 2, 0}, {L"ab11x", true, L"ab x", 3, 1},
      {L"11", true, L" ", 0, 1},     {L"a1b", true, L"a b", 2, 1}, {L"aa?", false, L"", 0, 0},
      {L"ab1?", false, L"ab", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word.begin(), c.word.end()));
    std::wstring form = L"stale";
    // Starting from 99 shows that both counters are reset by the run, also for rejected words.
    std::uint32_t clusters = 99, numbers = 99;
    EXPECT_EQ(c.verdict, RunClusterAutomaton(a, c.word, &form, &clusters, &numbers));
    EXPECT_EQ(c.form, form);
    EXPECT_EQ(c.clusters, clusters);
    EXPECT_EQ(c.numbers, numbers);
  }
}

TEST(SyntaxParserTest, SetLanguageStoresBothCodes) {
  CyrillicSyntaxParser parser;
  EXPECT_EQ(LocaleCode::kNoLocale, parser.language());
  // A new parser has the number token switched on, so a caller who wants plain digits must pass 0.
  EXPECT_EQ(1u, parser.number_token());
  const LocaleCode::IsoCode ru = LocaleCode::ru_RU;
  const std::uint32_t off = 0;
  EXPECT_EQ(kSuccess, parser.SetLanguage(ru, off));
  EXPECT_EQ(LocaleCode::ru_RU, parser.language());
  EXPECT_EQ(0u, parser.number_token());
}

TEST(SyntaxParserTest, ManagerOwnsTheParsers) {
  SyntaxParserManager manager;
  EXPECT_TRUE(manager.Empty());
  // The manager takes ownership of the raw pointer, so the test must not delete it.
  manager.AddModule(new LatinSyntaxParser);
  ASSERT_EQ(1u, manager.Size());
  // The language is chosen before Parse. The 0 turns the number token off.
  manager.modules[0]->SetLanguage(LocaleCode::eu_ES, 0);
  std::wstring form;
  bool verdict = true;
  std::uint32_t flags = 0;
  EXPECT_EQ(kSuccess, manager.modules[0]->Parse(L"ABCs!", &form, &verdict, &flags));
  EXPECT_TRUE(verdict);
  // The closing s and the exclamation mark leave no trace in the form, although the word is
  // accepted.
  EXPECT_EQ(L"ABC", form);
}

// Each unimplemented form logs exactly one error line per call and writes
// no output.
TEST(SyntaxParserTest, UnimplementedFormsReturnNotSupportedAndLogOnce) {
  struct Case {
    const char* source;
    std::unique_ptr<SyntaxParser> parser;
    // Tells which longer Parse overload is unimplemented: the one with two counters where true,
    // the one with a single counter for Thai. Calling the other overload would do real work and
    // break the checks on untouched outputs.
    bool has_word_form;
  };
  // A plain array builds its elements in place. A vector filled from a braced list would have to
  // copy them, which the unique_ptr member forbids.
  Case cases[4] = {{"cyrillic_syntax_parser", std::make_unique<CyrillicSyntaxParser>(), true},
                   {"latin_syntax_parser", std::make_unique<LatinSyntaxParser>(), true},
                   {"greek_syntax_parser", std::make_unique<GreekSyntaxParser>(), true},
                   {"thai_syntax_parser", std::make_unique<ThaiSyntaxParser>(), false}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.source);
    // A new capture for each parser, so the three lines counted below belong to this one alone.
    varnel::testing::HwrLogCapture log;
    std::wstring form = L"keep";
    bool verdict = true;
    std::uint32_t a = 7, b = 8;
    EXPECT_EQ(kNotSupported, c.parser->Parse(L"word", &verdict));
    if (c.has_word_form) {
      EXPECT_EQ(kNotSupported, c.parser->Parse(L"word", &form, &verdict, &a, &b));
    } else {
      EXPECT_EQ(kNotSupported, c.parser->Parse(L"word", &form, &verdict, &a));
    }
    // Repeats the first call to show that the error is logged each time and not just once per
    // parser.
    EXPECT_EQ(kNotSupported, c.parser->Parse(L"word", &verdict));
    EXPECT_EQ(L"keep", form);
    EXPECT_TRUE(verdict);
    EXPECT_EQ(7u, a);
    EXPECT_EQ(8u, b);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(3u, lines.size());
    for (const std::string& line : lines) {
      // The message is compared as text, so its spelling here must stay the same as in the
      // parsers.
      EXPECT_TRUE(varnel::testing::IsReportLine(line, c.source, "Parse", "Parseer Call Error\n"))
          << line;
    }
    EXPECT_EQ(std::vector<int>(3, kLogError), log.levels());
  }
}

TEST(SyntaxParserTest, NullOutputsAreRefusedWithInvalidArgument) {
  varnel::testing::HwrLogCapture log;
  GreekSyntaxParser greek;
  ThaiSyntaxParser thai;
  std::wstring form;
  bool verdict = true;
  std::uint32_t count = 0;
  // Each call passes one null output and valid pointers for the rest, so every refusal has a
  // single cause. The Greek parser is tried with the form and the verdict, the Thai one with its
  // two counters.
  EXPECT_EQ(kInvalidArgument, greek.Parse(L"a", nullptr, &verdict, &count));
  EXPECT_EQ(kInvalidArgument, greek.Parse(L"a", &form, nullptr, &count));
  EXPECT_EQ(kInvalidArgument, thai.Parse(L"a", &form, &verdict, nullptr, &count));
  EXPECT_EQ(kInvalidArgument, thai.Parse(L"a", &form, &verdict, &count, nullptr));
  // Four refused calls, one log line each.
  EXPECT_EQ(4u, log.lines().size());
}

}  // namespace
}  // namespace varnel::hwr
