// Word form of the Cyrillic, Latin and Greek parsers: which automaton each
// language code runs, what the automata accept, the plain forms and the flags.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hwr/src/hwr/syntax_parser/cyrillic_syntax_parser.h"
#include "hwr/src/hwr/syntax_parser/greek_syntax_parser.h"
#include "hwr/src/hwr/syntax_parser/latin_syntax_parser.h"

namespace varnel::hwr {
namespace {

// Runs tables of words through the script parsers and compares verdict, plain form and flags with
// expected values. A row's script and language go to a factory that builds the parser and sets its
// language. The table runner then parses the word twice, with and without a flags pointer. Tests
// about outputs left untouched, or flags carried over from the caller, drive a parser directly,
// since the table runner starts each row from zero flags and expects the outputs to be written.
enum class Script { kCyrillic, kLatin, kGreek };

// Hands the parser back through its base pointer, with language and number token already set, so
// the caller can go straight to Parse. In the tables below, token 0 makes a number appear as "0"
// in the plain form and token 1 makes it "<num>".
std::unique_ptr<SyntaxParser> MakeParser(Script script, LocaleCode::IsoCode language,
                                         std::uint32_t number_token) {
  std::unique_ptr<SyntaxParser> parser;
  switch (script) {
    case Script::kCyrillic:
      parser = std::make_unique<CyrillicSyntaxParser>();
      break;
    case Script::kLatin:
      parser = std::make_unique<LatinSyntaxParser>();
      break;
    case Script::kGreek:
      parser = std::make_unique<GreekSyntaxParser>();
      break;
  }
  // Each Script value has its case above, so the pointer is set here. A new value without a case
  // would leave it null.
  parser->SetLanguage(language, number_token);
  return parser;
}

// Copies ASCII as it is and writes other characters as "U+" with the code in decimal, not hex: м
// (0x43C) becomes "U+1084". NUL takes the second path too and shows as "U+0", so an embedded one
// stays visible in messages and comparisons.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c > 0 && c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "U+" + std::to_string(static_cast<unsigned long>(c));
    }
  }
  return out;
}

struct WordCase {
  Script script;
  LocaleCode::IsoCode language;
  std::wstring word;
  bool verdict;
  // For a rejected word this is the part written before the parser stopped, not an empty string:
  // "МИр" leaves "МИ".
  std::wstring form;
  std::uint32_t flags;
  std::uint32_t number_token = 0;
};

void ExpectCases(const std::vector<WordCase>& cases) {
  for (const WordCase& c : cases) {
    SCOPED_TRACE("language " + std::to_string(c.language) + " word " + Narrow(c.word));
    auto parser = MakeParser(c.script, c.language, c.number_token);
    // Seeded with text that no row expects, so a parser that appends to the caller's string or
    // leaves it alone fails the comparison.
    std::wstring form = L"stale";
    // Starts as the opposite of the expected verdict, so a Parse that does not write it fails the
    // row.
    bool verdict = !c.verdict;
    // Must start at zero for each row, because Parse works on the bits already there instead of
    // replacing them.
    std::uint32_t flags = 0;
    EXPECT_EQ(kSuccess, parser->Parse(c.word, &form, &verdict, &flags));
    EXPECT_EQ(c.verdict, verdict);
    EXPECT_EQ(Narrow(c.form), Narrow(form));
    EXPECT_EQ(c.flags, flags) << std::hex << flags;
    // A null flags pointer changes neither the verdict nor the form.
    std::wstring bare;
    bool bare_verdict = !c.verdict;
    EXPECT_EQ(kSuccess, parser->Parse(c.word, &bare, &bare_verdict, nullptr));
    EXPECT_EQ(c.verdict, bare_verdict);
    EXPECT_EQ(Narrow(c.form), Narrow(bare));
  }
}

constexpr auto kBg = LocaleCode::bg_BG;
constexpr auto kRu = LocaleCode::ru_RU;
constexpr auto kUk = LocaleCode::uk_UA;
constexpr auto kKk = LocaleCode::kk_KZ;
constexpr Script kCyr = Script::kCyrillic;

// A joiner between letters turns into a space in the form and sets 0x10. The space depends on a
// letter following: "кое--что" stops at the second hyphen and leaves "кое" without a trailing
// space. Small letters, one capital followed by small ones, and all capitals pass; "МИр" fails at
// its third letter.
TEST(CyrillicSyntaxParserTest, CasePatternsAndJoiners) {
  ExpectCases({
      {kCyr, kBg, L"Мир", true, L"Мир", 0},
      {kCyr, kBg, L"мир", true, L"мир", 0},
      {kCyr, kBg, L"мИр", false, L"м", 0},
      {kCyr, kBg, L"МИр", false, L"МИ", 0},
      {kCyr, kBg, L"СССР", true, L"СССР", 0},
      {kCyr, kBg, L"кое-что", true, L"кое что", 0x10},
      {kCyr, kBg, L"Санкт-Петербург", true, L"Санкт Петербург", 0x10},
      {kCyr, kUk, L"п'ять", true, L"п ять", 0x10},
      {kCyr, kBg, L"кое--что", false, L"кое", 0},
      {kCyr, kBg, L"Ми р", false, L"Ми", 0},
      {kCyr, kBg, L"", false, L"", 0},
      // No acronym plural in the Cyrillic variant.
      {kCyr, kRu, L"СССРs", false, L"СССР", 0},
  });
}

// A whole numeric expression collapses into one placeholder, so "1/2=0.5" gives a single "0".
// 0x100 marks a word that is entirely a number, 0x1 a number mixed with letters. A sign between
// word and number is absorbed: "Мир-5" gives "Мир0" with 0x1, with neither the space nor the 0x10
// that "кое-что" gets. A number left unfinished writes no placeholder, as "5-" and "Мир5." show.
TEST(CyrillicSyntaxParserTest, NumbersAndNumberTails) {
  ExpectCases({
      {kCyr, kBg, L"123", true, L"0", 0x100},
      {kCyr, kBg, L"12.5", true, L"0", 0x100},
      {kCyr, kBg, L"1/2=0.5", true, L"0", 0x100},
      {kCyr, kBg, L"123", true, L"<num>", 0x100, 1},
      {kCyr, kBg, L"-5", true, L"0", 0x100},
      {kCyr, kBg, L"~5", true, L"0", 0x100},
      {kCyr, kBg, L"5-", false, L"", 0},
      {kCyr, kBg, L"5--5", false, L"", 0},
      {kCyr, kBg, L"м1", true, L"м0", 0x1},
      {kCyr, kBg, L"1м", true, L"0м", 0x1},
      {kCyr, kBg, L"1м", true, L"<num>м", 0x1, 1},
      {kCyr, kBg, L"5м5", true, L"0м0", 0x1},
      {kCyr, kBg, L"Мир1.5", true, L"Мир0", 0x1},
      {kCyr, kBg, L"Мир+5", true, L"Мир0", 0x1},
      {kCyr, kBg, L"Мир~5", true, L"Мир0", 0x1},
      {kCyr, kBg, L"Мир-5", true, L"Мир0", 0x1},
      {kCyr, kBg, L"Мир5.", false, L"Мир", 0},
  });
}

// Each quote toggles 0x8 while 0x10 is set and stays: one quote on either side ends at 0x18, a
// pair at 0x10. The marks "!", "." and "?" may repeat, but "::" and the mixed "?!" are rejected. A
// lone symbol gives an empty form and 0x800 without 0x10.
TEST(CyrillicSyntaxParserTest, QuotesMarksAndLoneSymbols) {
  ExpectCases({
      {kCyr, kBg, L"Мир\"", true, L"Мир", 0x18},  {kCyr, kBg, L"\"Мир\"", true, L"Мир", 0x10},
      {kCyr, kBg, L"\"Мир", true, L"Мир", 0x18},  {kCyr, kBg, L"'Мир'", true, L"Мир", 0x10},
      {kCyr, kBg, L"Мир'", true, L"Мир", 0x18},   {kCyr, kBg, L"!Мир", true, L"Мир", 0x10},
      {kCyr, kBg, L"-Мир", true, L"Мир", 0x10},   {kCyr, kBg, L"Мир!!!", true, L"Мир", 0x10},
      {kCyr, kBg, L"Мир...", true, L"Мир", 0x10}, {kCyr, kBg, L"Мир??", true, L"Мир", 0x10},
      {kCyr, kBg, L"Мир:", true, L"Мир", 0x10},   {kCyr, kBg, L"Мир%", true, L"Мир", 0x10},
      {kCyr, kBg, L"Мир?!", false, L"Мир", 0},    {kCyr, kBg, L"Мир::", false, L"Мир", 0},
      {kCyr, kBg, L"Мир-", false, L"Мир", 0},     {kCyr, kBg, L"Мир~", false, L"Мир", 0},
      {kCyr, kBg, L"!", true, L"", 0x800},        {kCyr, kBg, L"~", true, L"", 0x800},
      {kCyr, kBg, L"'", true, L"", 0x800},        {kCyr, kBg, L"+", true, L"", 0x800},
      {kCyr, kBg, L"(", true, L"", 0x800},        {kCyr, kBg, L"`", true, L"", 0x800},
      {kCyr, kBg, L"\u2116", true, L"", 0x800},   {kCyr, kBg, L"\u00AB", true, L"", 0x800},
      {kCyr, kBg, L"\u00A3", true, L"", 0x800},   {kCyr, kBg, L"((", false, L"", 0},
      {kCyr, kBg, L"|", false, L"", 0},
  });
}

// Several words are tried under two languages, so a letter leaking from one alphabet into another
// shows up. A foreign first letter leaves the form empty.
TEST(CyrillicSyntaxParserTest, EachLanguageHasItsOwnLetters) {
  ExpectCases({
      {kCyr, kBg, L"Ъгъл", true, L"Ъгъл", 0},
      {kCyr, kBg, L"ы", false, L"", 0},  // U+044B is not Bulgarian
      {kCyr, kRu, L"ы", true, L"ы", 0},
      {kCyr, kRu, L"Ёлка", true, L"Ёлка", 0},
      {kCyr, kBg, L"Ёлка", false, L"", 0},
      {kCyr, kUk, L"Її", true, L"Її", 0},
      {kCyr, kUk, L"Ґанок", true, L"Ґанок", 0},
      {kCyr, kUk, L"ы", false, L"", 0},
      {kCyr, kKk, L"Қазақстан", true, L"Қазақстан", 0},
      {kCyr, kKk, L"ӘӨ", true, L"ӘӨ", 0},
      {kCyr, kRu, L"Қ", false, L"", 0},
  });
}

// kSuccess does not mean that the outputs were written: for these languages the caller's verdict,
// form and flags stay as they were.
TEST(CyrillicSyntaxParserTest, OtherLanguagesWriteNothing) {
  for (LocaleCode::IsoCode language :
       {LocaleCode::en_US, LocaleCode::be_BY, LocaleCode::mk_MK, LocaleCode::kNoLocale}) {
    CyrillicSyntaxParser parser;
    parser.SetLanguage(language, 0);
    // Both starting values are needed: with one alone, a parser that wrote that same constant
    // would go unnoticed.
    for (bool caller_verdict : {true, false}) {
      std::wstring form = L"stale";
      bool verdict = caller_verdict;
      std::uint32_t flags = 0x42;
      EXPECT_EQ(kSuccess, parser.Parse(L"мИр", &form, &verdict, &flags));
      EXPECT_EQ(caller_verdict, verdict);
      EXPECT_EQ(L"stale", form);
      EXPECT_EQ(0x42u, flags);
    }
  }
}

// 0x10410 cut to 16 bits would be the Cyrillic capital at U+0410 and would pass. The NUL rows give
// an explicit length, since a string built from the pointer alone would end at the NUL. In the
// last row the lone "!" has already set 0x800 when the NUL rejects the word, so flags can be set
// beside a false verdict.
TEST(CyrillicSyntaxParserTest, WideCharactersAndEmbeddedNulAreRejected) {
  ExpectCases({
      {kCyr, kRu, std::wstring(L"Мир") + wchar_t(0x1F600), false, L"Мир", 0},
      {kCyr, kRu, std::wstring(1, wchar_t(0x10410)), false, L"", 0},  // U+0410 + 0x10000
      {kCyr, kRu, std::wstring(L"Мир\0", 4), false, L"Мир", 0},
      {kCyr, kRu, std::wstring(L"Ми\0р", 4), false, L"Ми", 0},
      {kCyr, kRu, std::wstring(L"!\0", 2), false, L"", 0x800},
  });
}

constexpr Script kLat = Script::kLatin;

// The joining apostrophe depends on the language: "l'eau" passes for et_EE and hr_HR but stops
// after "l" for eu_ES, where a final apostrophe still counts as a quote. After two or more
// capitals a single "s" is accepted and dropped from the form, so "ABCs" gives "ABC"; "As" is an
// ordinary word and keeps its "s".
TEST(LatinSyntaxParserTest, AutomatonLanguages) {
  ExpectCases({
      {kLat, LocaleCode::eu_ES, L"Jean-Pierre", true, L"Jean Pierre", 0x10},
      {kLat, LocaleCode::eu_ES, L"l'eau", false, L"l", 0},
      {kLat, LocaleCode::eu_ES, L"eau'", true, L"eau", 0x18},
      {kLat, LocaleCode::et_EE, L"l'eau", true, L"l eau", 0x10},
      {kLat, LocaleCode::hr_HR, L"l'eau", true, L"l eau", 0x10},
      {kLat, LocaleCode::sl_SI, L"eau'", true, L"eau", 0x18},
      {kLat, LocaleCode::eu_ES, L"ABCs", true, L"ABC", 0},
      {kLat, LocaleCode::et_EE, L"ABCs", true, L"ABC", 0},
      {kLat, LocaleCode::eu_ES, L"ABCs!", true, L"ABC", 0x10},
      {kLat, LocaleCode::eu_ES, L"ABCs5", true, L"ABC0", 0x1},
      {kLat, LocaleCode::eu_ES, L"ABCs-Abc", true, L"ABC Abc", 0x10},
      {kLat, LocaleCode::eu_ES, L"ABCss", false, L"ABC", 0},
      {kLat, LocaleCode::eu_ES, L"ABCt", false, L"ABC", 0},
      {kLat, LocaleCode::eu_ES, L"As", true, L"As", 0},
      {kLat, LocaleCode::eu_ES, L"Ñu", true, L"Ñu", 0},
      {kLat, LocaleCode::eu_ES, L"\u00FAa", false, L"", 0},  // ú is not Basque
      {kLat, LocaleCode::gl_ES, L"\u00FAa", true, L"\u00FAa", 0},
      {kLat, LocaleCode::ca_ES, L"Pa\u0140la", true, L"Pa\u0140la", 0},
      {kLat, LocaleCode::lv_LV, L"R\u012Bga", true, L"R\u012Bga", 0},
      {kLat, LocaleCode::lt_LT, L"\u0160iauliai", true, L"\u0160iauliai", 0},
      {kLat, LocaleCode::sk_SK, L"\u013Dubo\u0161", true, L"\u013Dubo\u0161", 0},
      {kLat, LocaleCode::sr_RS, L"\u0110or\u0111e", true, L"\u0110or\u0111e", 0},
      {kLat, LocaleCode::et_EE, L"\u00D5un", true, L"\u00D5un", 0},
      {kLat, LocaleCode::eu_ES, L"\u2116", false, L"", 0},
      {kLat, LocaleCode::eu_ES, L"\u00AB", false, L"", 0},
      {kLat, LocaleCode::hr_HR, L"\u2116", false, L"", 0},
      {kLat, LocaleCode::eu_ES, L"~", true, L"", 0x800},
      {kLat, LocaleCode::eu_ES, L"12,5", true, L"<num>", 0x100, 1},
  });
}

TEST(LatinSyntaxParserTest, LanguageModelCheckLanguages) {
  const LocaleCode::IsoCode checked[] = {
      LocaleCode::cs_CZ, LocaleCode::da_DK, LocaleCode::de_DE, LocaleCode::en_UK, LocaleCode::en_US,
      LocaleCode::en_CA, LocaleCode::es_ES, LocaleCode::es_MX, LocaleCode::fi_FI, LocaleCode::fr_FR,
      LocaleCode::hu_HU, LocaleCode::id_ID, LocaleCode::it_IT, LocaleCode::ms_MY, LocaleCode::nl_NL,
      LocaleCode::nb_NO, LocaleCode::nn_NO, LocaleCode::pl_PL, LocaleCode::pt_BR, LocaleCode::pt_PT,
      LocaleCode::ro_RO, LocaleCode::sv_SE, LocaleCode::tr_TR, LocaleCode::vi_VN};
  for (LocaleCode::IsoCode language : checked) {
    SCOPED_TRACE(language);
    LatinSyntaxParser parser;
    parser.SetLanguage(language, 1);
    std::wstring form = L"stale";
    // Starts false so that "Haus" has to turn it true; "hAus" then has to turn it back, which
    // shows that both calls write it.
    bool verdict = false;
    std::uint32_t flags = 0x42;
    EXPECT_EQ(kSuccess, parser.Parse(L"Haus", &form, &verdict, &flags));
    EXPECT_TRUE(verdict);
    EXPECT_EQ(kSuccess, parser.Parse(L"hAus", &form, &verdict, &flags));
    EXPECT_FALSE(verdict);
    // The check writes neither a plain form nor flags.
    EXPECT_EQ(L"stale", form);
    EXPECT_EQ(0x42u, flags);
  }
}

// Unlike the Cyrillic parser, which leaves the verdict alone for languages it does not handle,
// this one writes true. The region counts as well: de_DE is checked, yet de_AT accepts "hAus?!".
TEST(LatinSyntaxParserTest, OtherLanguagesAcceptEverything) {
  for (LocaleCode::IsoCode language :
       {LocaleCode::de_AT, LocaleCode::en_AS, LocaleCode::ru_RU, LocaleCode::kNoLocale}) {
    SCOPED_TRACE(language);
    LatinSyntaxParser parser;
    parser.SetLanguage(language, 0);
    std::wstring form = L"stale";
    bool verdict = false;
    std::uint32_t flags = 0x42;
    EXPECT_EQ(kSuccess, parser.Parse(L"hAus?!", &form, &verdict, &flags));
    EXPECT_TRUE(verdict);
    EXPECT_EQ(L"stale", form);
    EXPECT_EQ(0x42u, flags);
  }
}

constexpr Script kGr = Script::kGreek;

// The language set on this parser does not matter: kNoLocale and ru_RU read Greek words as el_GR
// does. "Μιρ" and "Мир" look alike, but the second is made of Cyrillic letters and fails at the
// first one.
TEST(GreekSyntaxParserTest, GreekAutomatonWhateverTheLanguage) {
  ExpectCases({
      {kGr, LocaleCode::el_GR, L"Αθήνα", true, L"Αθήνα", 0},
      {kGr, LocaleCode::kNoLocale, L"Αθήνα", true, L"Αθήνα", 0},
      {kGr, LocaleCode::ru_RU, L"λόγος", true, L"λόγος", 0},
      {kGr, LocaleCode::el_GR, L"ΐ\u03B0", true, L"ΐ\u03B0", 0},
      {kGr, LocaleCode::el_GR, L"ΕΛΛΑΔΑ", true, L"ΕΛΛΑΔΑ", 0},
      {kGr, LocaleCode::el_GR, L"λΌ", false, L"λ", 0},
      {kGr, LocaleCode::el_GR, L"Αθήνα'", true, L"Αθήνα", 0x18},
      {kGr, LocaleCode::el_GR, L"'Αθήνα'", true, L"Αθήνα", 0x10},
      {kGr, LocaleCode::el_GR, L"α'β", false, L"α", 0},  // no joining apostrophe
      {kGr, LocaleCode::el_GR, L"ΑΒΓs", false, L"ΑΒΓ", 0},
      {kGr, LocaleCode::el_GR, L"Μιρ", true, L"Μιρ", 0},
      {kGr, LocaleCode::el_GR, L"Мир", false, L"", 0},  // Cyrillic letters
      {kGr, LocaleCode::el_GR, L"\u2116", false, L"", 0},
      {kGr, LocaleCode::el_GR, L"2\u03B1", true, L"0\u03B1", 0x1},
      {kGr, LocaleCode::el_GR, L"", false, L"", 0},
  });
}

TEST(WordShapeParserTest, CallerFlagsAreKeptAndBitsAdded) {
  CyrillicSyntaxParser parser;
  parser.SetLanguage(LocaleCode::ru_RU, 0);
  std::wstring form;
  bool verdict = false;
  // 0x10000 stands for a bit this parse does not touch. The opening quote adds 0x8 and 0x10, so
  // 0x10001 becomes 0x10019.
  std::uint32_t flags = 0x10000 | kSyntaxNumber;
  EXPECT_EQ(kSuccess, parser.Parse(L"\"Мир", &form, &verdict, &flags));
  EXPECT_TRUE(verdict);
  EXPECT_EQ(0x10000u | 0x1 | 0x8 | 0x10, flags);
  // A caller's quote bit is toggled by a closing quote.
  flags = kSyntaxQuote;
  // The quote bit goes from 0x8 to 0 and 0x10 is added. A caller that reuses one flags variable
  // must therefore reset it between words, or an open quote in one word alters the result of the
  // next.
  EXPECT_EQ(kSuccess, parser.Parse(L"Мир\"", &form, &verdict, &flags));
  EXPECT_EQ(0x10u, flags);
}

}  // namespace
}  // namespace varnel::hwr
