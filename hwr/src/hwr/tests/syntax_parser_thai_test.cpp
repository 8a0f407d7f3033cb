// Thai parser: cluster form of Parse over the Thai cluster automaton.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/hwr/syntax_parser/thai_syntax_parser.h"

namespace varnel::hwr {
namespace {

// One word and what the cluster form must give for it.
struct ThaiCase {
  std::wstring word;
  // Only this field tells acceptance from rejection; ExpectThai wants the return value of Parse to
  // be kSuccess either way.
  bool verdict;
  // For a rejected word this is what had been written before the failure, so it need not be empty.
  std::wstring form;
  std::uint32_t clusters;
  std::uint32_t numbers;
};

// Writes each character as its decimal code and a space, so "ก1" gives "3585 49 ". Combining marks
// and embedded NULs, hard to tell apart in printed text, stay visible in a failure message.
std::string Hex(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += std::to_string(static_cast<unsigned long>(c)) + " ";
  return out;
}

// Runs every case through one parser, accepted and rejected words in turn, so state left over from
// one word would show up as a wrong result for the next.
void ExpectThai(const std::vector<ThaiCase>& cases) {
  ThaiSyntaxParser parser;
  for (const ThaiCase& c : cases) {
    SCOPED_TRACE(Hex(c.word));
    // The four outputs start with values that no case expects, such as 77 or the opposite verdict.
    // A Parse that left one of them unwritten would fail here instead of passing by luck.
    std::wstring form = L"stale";
    bool verdict = !c.verdict;
    std::uint32_t clusters = 77;
    std::uint32_t numbers = 77;
    EXPECT_EQ(kSuccess, parser.Parse(c.word, &form, &verdict, &clusters, &numbers));
    EXPECT_EQ(c.verdict, verdict);
    // Both sides go through Hex, so the comparison is still character by character but a mismatch
    // prints as codes.
    EXPECT_EQ(Hex(c.form), Hex(form));
    EXPECT_EQ(c.clusters, clusters);
    EXPECT_EQ(c.numbers, numbers);
  }
}

// Accepted words are copied unchanged; the count gives the clusters.
TEST(ThaiSyntaxParserTest, ClusterCountsOfWords) {
  // A cluster is not a syllable. Vowels and tone marks count with their consonant, so "เก้า" is 1,
  // while a bare final consonant is a cluster of its own, so "ข้าว" is 2. The mark ฯ may follow a
  // cluster, as in "กฯ", but cannot open a word, which is why "ฯลฯ" fails at once.
  ExpectThai({
      {L"สวัสดี", true, L"สวัสดี", 4, 0},            // ส|วั|ส|ดี
      {L"ภาษาไทย", true, L"ภาษาไทย", 4, 0},      // ภา|ษา|ไท|ย
      {L"ประเทศไทย", true, L"ประเทศไทย", 6, 0},  // ป|ระ|เท|ศ|ไท|ย
      {L"โรงเรียน", true, L"โรงเรียน", 4, 0},      // โร|ง|เรีย|น
      {L"เกาะ", true, L"เกาะ", 1, 0},
      {L"ไม่", true, L"ไม่", 1, 0},
      {L"ที่", true, L"ที่", 1, 0},
      {L"น้ำ", true, L"น้ำ", 1, 0},
      {L"ก็", true, L"ก็", 1, 0},
      {L"เก็บ", true, L"เก็บ", 1, 0},
      {L"แข็ง", true, L"แข็ง", 1, 0},
      {L"เห็น", true, L"เห็น", 1, 0},
      {L"แม่น้ำ", true, L"แม่น้ำ", 2, 0},
      {L"จันทร์", true, L"จันทร์", 4, 0},  // จั|น|ท|ร์
      {L"เลี้ยง", true, L"เลี้ยง", 2, 0},  // เลี้ย|ง
      {L"ข้าว", true, L"ข้าว", 2, 0},    // ข้า|ว
      {L"อยู่", true, L"อยู่", 2, 0},      // อ|ยู่
      {L"เมือง", true, L"เมือง", 2, 0},  // เมือ|ง
      {L"เกี๊ยะ", true, L"เกี๊ยะ", 1, 0},
      {L"เต๊ะ", true, L"เต๊ะ", 1, 0},
      {L"เก้า", true, L"เก้า", 1, 0},
      {L"โต๊ะ", true, L"โต๊ะ", 1, 0},
      {L"ศักดิ์", true, L"ศักดิ์", 3, 0},  // ศั|ก|ดิ์
      {L"ไปๆ", true, L"ไปๆ", 2, 0},  // ไป|ๆ
      {L"ฯลฯ", false, L"", 0, 0},
      {L"กฯ", true, L"กฯ", 2, 0},
  });
}

// The space stands in the number's own place and the digits are lost: "ก1ข2" becomes "ก ข " with 2
// clusters and 2 numbers. Separators belong to the number, so "1,000.50" and "10-20" each count
// once.
TEST(ThaiSyntaxParserTest, NumbersBecomeOneSpaceEach) {
  // A trailing separator is swallowed with its number, as in "12." or "10-". Commas are checked
  // more strictly than points: "1,00" passes, but "1,0000" and "0,5" fail while "0.5" is fine. A
  // number that fails midway is neither written nor counted.
  ExpectThai({
      {L"กา12", true, L"กา ", 1, 1},
      {L"12กา", true, L" กา", 1, 1},
      {L"123", true, L" ", 0, 1},
      {L"๑๒๓", true, L" ", 0, 1},
      {L"ก1ข2", true, L"ก ข ", 2, 2},
      {L"1,000", true, L" ", 0, 1},
      {L"1,000,000", true, L" ", 0, 1},
      {L"1,000.50", true, L" ", 0, 1},
      {L"1,00", true, L" ", 0, 1},
      {L"1,0000", false, L"", 0, 0},
      {L"12.5", true, L" ", 0, 1},
      {L"12.", true, L" ", 0, 1},
      {L"12.5กา", true, L" กา", 1, 1},
      {L"10-20", true, L" ", 0, 1},
      {L"10-", true, L" ", 0, 1},
      {L"1-2-3ก", true, L" ก", 1, 1},
      {L"105", true, L" ", 0, 1},
      {L"0", true, L" ", 0, 1},
      {L"007", true, L" ", 0, 1},
      {L"0.5", true, L" ", 0, 1},
      {L"0,5", false, L"", 0, 0},
      {L"1,", true, L" ", 0, 1},
      {L"1..2", false, L"", 0, 0},
      {L"๑,๐๐๐", true, L" ", 0, 1},
      {L"๐.๕", true, L" ", 0, 1},
      {L"1๒", false, L"", 0, 0},  // the two kinds of digits never mix
      {L"๑2", false, L"", 0, 0},
      {L"กา๑๒", true, L"กา ", 1, 1},
  });
}

TEST(ThaiSyntaxParserTest, FullStops) {
  // A full stop after a cluster is copied and counts as a cluster itself, so "ก." gives 2. "ก.."
  // is the one accepted word here without digits whose form differs from the input.
  ExpectThai({
      {L"ก.", true, L"ก.", 2, 0},
      {L"ก.ข", true, L"ก.ข", 3, 0},
      {L"ก.1", true, L"ก. ", 2, 1},
      {L"ระ.", true, L"ระ.", 2, 0},
      // A second full stop ends the first one's cluster and is dropped at
      // the end of the word, or starts the next cluster.
      {L"ก..", true, L"ก.", 2, 0},
      {L"ก..ข", true, L"ก..ข", 3, 0},
      {L".ก", false, L"", 0, 0},
  });
}

TEST(ThaiSyntaxParserTest, ObsoleteLettersAreCompleteClusters) {
  // ฅ adds one to the count wherever it stands, next to letters or numbers, and ฦ cannot be
  // followed by the vowel า.
  ExpectThai({
      {L"ฅ", true, L"ฅ", 1, 0},
      {L"ฅก", true, L"ฅก", 2, 0},
      {L"กฅ", true, L"กฅ", 2, 0},
      {L"ฦา", false, L"", 0, 0},
      {L"ฅ1", true, L"ฅ ", 1, 1},
      {L"1ฅ", true, L" ฅ", 1, 1},
  });
}

// A cluster is written only once the next one begins or the word ends. In "กข a" the letter ข
// completes ก, then the space arrives while ข is still pending, so the form is "ก" with count 1.
// In "ก ข" the space hits the pending ก and nothing is written.
TEST(ThaiSyntaxParserTest, RejectedWords) {
  // The last three cases guard against character handling slips. 0x10E01 has the same low 16 bits
  // as ก (0x0E01), so cutting it to 16 bits would accept it. The explicit length 2 keeps the NUL
  // inside the string; after ก it completes the cluster, yet the word is still rejected.
  ExpectThai({
      {L".", false, L"", 0, 0},
      {L"aก", false, L"", 0, 0},
      {L"ๆ", false, L"", 0, 0},
      {L"ฯ", false, L"", 0, 0},
      {L"ก ข", false, L"", 0, 0},    // space inside
      {L"กข a", false, L"ก", 1, 0},  // output up to the failure
      {L"า", false, L"", 0, 0},      // a following vowel cannot start
      {L"เ", false, L"", 0, 0},      // a leading vowel needs a consonant
      {L"ก\u0E3A", false, L"", 0, 0},
      {L"ก\u0E3F", false, L"", 0, 0},
      {L"ก\u0E4E", false, L"", 0, 0},
      {L"ก\u0E4F", false, L"", 0, 0},
      {L"ก,", false, L"", 0, 0},
      {L"ก-ข", false, L"", 0, 0},
      {L"เก็", false, L"", 0, 0},  // the maitaikhu pattern needs its consonant
      {std::wstring(L"ก") + wchar_t(0x10E01), false, L"", 0, 0},
      {std::wstring(L"ก\0", 2), false, L"ก", 1, 0},
      {std::wstring(L"\0ก", 2), false, L"", 0, 0},
  });
}

// Everyday words: accepted and written unchanged, with one cluster at least.
TEST(ThaiSyntaxParserTest, EverydayWordsAreAccepted) {
  const wchar_t* const words[] = {
      L"เพราะ", L"กรุงเทพมหานคร", L"ผู้หญิง",    L"ครับ",   L"ค่ะ",   L"เด็ก",    L"เป็น",     L"ใหม่",
      L"ไหม",   L"เขา",          L"เธอ",     L"ขอบคุณ", L"ภูมิ",   L"เสือ",    L"เกิด",     L"แล้ว",
      L"ให้",    L"ก๋วยเตี๋ยว",      L"สำนักงาน", L"ฤดู",    L"ฤๅษี",  L"พระเจ้า", L"เปล่า",    L"ธรรม",
      L"ทำไม",  L"ยิ้ม",           L"ขึ้น",      L"ตั้ง",    L"เที่ยว", L"เมื่อ",    L"ภาพยนตร์", L"อย่าง",
      L"เยอะ",  L"เอ๊ะ",          L"ค.ศ.",    L"สํา",    L"แป๊บ",  L"ไอ้"};
  ThaiSyntaxParser parser;
  for (const wchar_t* word : words) {
    SCOPED_TRACE(Hex(word));
    std::wstring form;
    bool verdict = false;
    std::uint32_t clusters = 0;
    std::uint32_t numbers = 0;
    EXPECT_EQ(kSuccess, parser.Parse(word, &form, &verdict, &clusters, &numbers));
    EXPECT_TRUE(verdict);
    EXPECT_EQ(Hex(word), Hex(form));
    // A lower bound is enough here, since ClusterCountsOfWords pins exact counts.
    EXPECT_GE(clusters, 1u);
    EXPECT_EQ(0u, numbers);
  }
}

TEST(ThaiSyntaxParserTest, EmptyWordIsAcceptedWithNoCounts) {
  // The form must come back empty, so Parse has to clear the "stale" text even when there is
  // nothing to read.
  ExpectThai({{L"", true, L"", 0, 0}});
}

TEST(ThaiSyntaxParserTest, LanguageAndSwitchAreIgnored) {
  ThaiSyntaxParser parser;
  // For the word-shape parsers a second argument of 1 turns numbers into "<num>"; here the number
  // must still become a single space.
  parser.SetLanguage(LocaleCode::ru_RU, 1);
  std::wstring form;
  bool verdict = false;
  std::uint32_t clusters = 0;
  std::uint32_t numbers = 0;
  EXPECT_EQ(kSuccess, parser.Parse(L"กา12", &form, &verdict, &clusters, &numbers));
  EXPECT_TRUE(verdict);
  EXPECT_EQ(L"กา ", form);
}

}  // namespace
}  // namespace varnel::hwr
