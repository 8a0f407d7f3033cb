// Parsers of one script on several worker threads at once, each thread with
// its own parser, all reading the shared automaton tables from their first use
// on (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "hwr/src/hwr/syntax_parser/cyrillic_syntax_parser.h"
#include "hwr/src/hwr/syntax_parser/greek_syntax_parser.h"
#include "hwr/src/hwr/syntax_parser/latin_syntax_parser.h"
#include "hwr/src/hwr/syntax_parser/thai_syntax_parser.h"

namespace varnel::hwr {
namespace {

TEST(SyntaxParsersAcrossThreads, FirstUseAndRunsFromManyThreads) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 200;
  // One slot per thread, sized before any thread starts and never resized, so the threads can
  // count without a lock.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it while threads run; the vector is
    // shared by reference and outlives them through the joins below.
    threads.emplace_back([t, &failures] {
      // Building the parsers inside the thread lets their first use of the shared tables overlap.
      CyrillicSyntaxParser cyrillic;
      cyrillic.SetLanguage(LocaleCode::ru_RU, 0);
      LatinSyntaxParser latin;
      latin.SetLanguage(t % 2 == 0 ? LocaleCode::et_EE : LocaleCode::en_US, 0);
      GreekSyntaxParser greek;
      ThaiSyntaxParser thai;
      for (int round = 0; round < kRounds; ++round) {
        std::wstring form;
        bool verdict = false;
        std::uint32_t flags = 0;
        cyrillic.Parse(L"\"кое-что\"", &form, &verdict, &flags);
        // The opening quote sets 0x8 and 0x10, the hyphen becomes a space, and the closing quote
        // flips 0x8 off again, leaving 0x10.
        if (!verdict || form != L"кое что" || flags != 0x10) ++failures[t];
        latin.Parse(L"l'eau", &form, &verdict, &flags);
        if (!verdict) ++failures[t];
        greek.Parse(L"Αθήνα", &form, &verdict, &flags);
        if (!verdict || form != L"Αθήνα") ++failures[t];
        std::uint32_t clusters = 0;
        std::uint32_t numbers = 0;
        thai.Parse(L"ประเทศไทย12", &form, &verdict, &clusters, &numbers);
        if (!verdict || clusters != 6 || numbers != 1) ++failures[t];
      }
    });
  }
  // Every thread must be joined before the counts are read.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::vector<int>(kThreads, 0), failures);
}

}  // namespace
}  // namespace varnel::hwr
