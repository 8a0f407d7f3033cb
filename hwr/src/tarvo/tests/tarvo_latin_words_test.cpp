// Latin words through the function interface in the text modes: real
// lower-case letters of a contributor whose ink built no model, laid out as
// words at gaps measured in x-heights, and read whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/tests/tarvo_package_session.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/src/wrapper/src/inkora.h"

namespace tarvo_latin_words_test {

namespace fs = std::filesystem;
using varnel::hwr::Point;
using varnel::hwr::TraceBase;
using varnel::hwr::testing::UnipenSample;

// A text-mode package of one Latin locale holding the Latin model.
class TextPackage : public tarvo_package_session::TarvoPackageSession {
 public:
  TextPackage(INKORA_LANG language, const char* folder, INKORA_TYPE type) {
    const fs::path tarvo = MakePackage("tarvo_words_XXXXXX", folder);
    if (tarvo.empty()) return;
    WriteFile(tarvo / "latin_1.mod", tarvo::testing::LatinModel());
    Open(1, language, type, 5);
  }

  // The answer code and the candidates of the first block.
  int Recognize(const TraceBase<Point>& trace, std::vector<std::wstring>* candidates) {
    candidates->clear();
    const int rc = RecognizeTrace(trace);
    if (rc == 0) *candidates = FirstBlockCandidates();
    return rc;
  }
};

// The lower-case letters of a contributor that built no model, by letter.
std::map<char, std::vector<UnipenSample>> ReadLetters() {
  std::vector<UnipenSample> samples;
  varnel::hwr::testing::UnipenReader reader(INKORA_UNIPEN_DIR, true);
  for (const char* file : {"apb02/app0237.dat", "apb05/app0562.dat", "apb08/app0802.dat", "apb08/app0875.dat",
                           "apb14/app1425.dat", "apb15/app1564.dat", "apb17/app1795.dat", "apb22/app2205.dat",
                           "apb23/app2353.dat", "apb32/app3258.dat", "apb38/app3802.dat", "apb40/app4052.dat"}) {
    std::string error;
    EXPECT_TRUE(reader.Read(std::string("data/1c/apb/") + file, &samples, &error)) << error;
  }
  std::map<char, std::vector<UnipenSample>> letters;
  for (auto& s : samples) {
    if (s.label.size() == 1 && s.label[0] >= 'a' && s.label[0] <= 'z') letters[s.label[0]].push_back(std::move(s));
  }
  return letters;
}

struct Box {
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
};

Box BoxOf(const TraceBase<Point>& trace) {
  Box b;
  for (size_t i = 0; i < trace.Size(); ++i) {
    if (TraceBase<Point>::IsAttrib(trace[i])) continue;
    b.left = std::min(b.left, trace[i].x);
    b.right = std::max(b.right, trace[i].x);
    b.top = std::min(b.top, trace[i].y);
    b.bottom = std::max(b.bottom, trace[i].y);
  }
  return b;
}

// Lays the letters of `word` on one base line at x-height `xh`, each letter
// scaled to the height its kind takes (x-height, or 1.6 x-height with an
// ascender or a descender) and `gap` units right of the letter before it.
// `pick` chooses among the samples of each letter.
bool LayWord(const std::map<char, std::vector<UnipenSample>>& letters, const std::string& word, int32_t xh,
             int32_t gap, size_t pick, TraceBase<Point>* trace) {
  const std::string ascenders = "bdfhklt";
  const std::string descenders = "gjpqy";
  const int32_t base = 400;
  int32_t x = 100;
  for (const char c : word) {
    const auto found = letters.find(c);
    if (found == letters.end() || found->second.empty()) return false;
    const UnipenSample& sample = found->second[pick % found->second.size()];
    const Box b = BoxOf(sample.trace);
    const int32_t h = std::max(b.bottom - b.top, 1);
    const bool tall = ascenders.find(c) != std::string::npos || c == 'i';
    const bool deep = descenders.find(c) != std::string::npos;
    const int32_t height = tall || deep ? xh * 16 / 10 : xh;
    const int32_t top = deep ? base - xh : base - height;
    int32_t right = x;
    for (size_t i = 0; i < sample.trace.Size(); ++i) {
      Point p = sample.trace[i];
      if (TraceBase<Point>::IsAttrib(p)) {
        trace->PushBackAttrib(1);
        continue;
      }
      p.x = x + (p.x - b.left) * height / h;
      p.y = top + (p.y - b.top) * height / h;
      right = std::max(right, p.x);
      trace->PushBack(p);
    }
    x = right + gap;
  }
  return true;
}

const char* const kWords[] = {"step", "fox",  "exit", "word", "line",  "hand", "make", "jump", "over", "lazy",
                              "dog",  "view", "time", "cake", "seven", "quiz", "brown", "note", "rain", "milk",
                              "gift", "yard", "plus", "echo", "west"};

TEST(TarvoLatinWords, WordsAtMeasuredGapsStayWhole) {
  const auto letters = ReadLetters();
  ASSERT_GE(letters.size(), 20u);
  // Letters alone reach the word recognizer over stroke segments; with
  // digits or symbols the mixed-class line recognizer; without class bits
  // the segmentation line recognizer. Every one cuts words at wide gaps.
  const struct {
    const char* name;
    INKORA_LANG language;
    const char* folder;
    unsigned int type;
  } modes[] = {
      {"en_US lower case", INKORA_LANG_EN_US, "en_US.hdb", INKORA_TYPE_0x4},
      {"en_US both cases", INKORA_LANG_EN_US, "en_US.hdb", INKORA_TYPE_0x2 | INKORA_TYPE_0x4},
      {"en_US letters and symbols", INKORA_LANG_EN_US, "en_US.hdb",
       INKORA_TYPE_0x2 | INKORA_TYPE_0x4 | INKORA_TYPE_0x80},
      {"en_US no class", INKORA_LANG_EN_US, "en_US.hdb", INKORA_TYPE_NONE},
      {"de_DE lower case", INKORA_LANG_DE_DE, "de_DE.hdb", INKORA_TYPE_0x4},
  };
  const int32_t xh = 56;
  // Under the emulator every other word is laid at each gap.
  const std::vector<const char*> words =
      varnel::hwr::testing::WorkloadSamples(std::vector<const char*>(std::begin(kWords), std::end(kWords)), 2);
  for (const auto& mode : modes) {
    TextPackage package(mode.language, mode.folder, static_cast<INKORA_TYPE>(mode.type));
    ASSERT_EQ(0, package.applied()) << mode.name;
    std::vector<std::wstring> candidates;
    // One word, its letters 0.3 to 0.9 x-height apart: never cut.
    for (const int tenths : {3, 6, 8, 9}) {
      int total = 0, split = 0, top1 = 0, top5 = 0;
      for (size_t pick = 0; pick < 2; ++pick) {
        for (const char* word : words) {
          TraceBase<Point> trace;
          if (!LayWord(letters, word, xh, xh * tenths / 10, pick, &trace)) continue;
          ++total;
          ASSERT_EQ(0, package.Recognize(trace, &candidates)) << mode.name << " " << word;
          ASSERT_FALSE(candidates.empty());
          const std::wstring want(word, word + std::string(word).size());
          if (candidates[0].find(L' ') != std::wstring::npos) {
            ++split;
            std::printf("  %s, gap %d/10: %s read \"%ls\"\n", mode.name, tenths, word, candidates[0].c_str());
          }
          for (size_t i = 0; i < candidates.size() && i < 5; ++i) {
            if (candidates[i] == want) {
              top1 += i == 0 ? 1 : 0;
              ++top5;
              break;
            }
          }
        }
      }
      std::printf("%s, letters %d/10 x-height apart: %d words, %d cut, top-1 %d, top-5 %d\n", mode.name, tenths,
                  total, split, top1, top5);
      EXPECT_EQ(0, split) << mode.name << " " << tenths;
      // Measured 22 to 23 of 48 in every mode. Each letter has two samples
      // here, so one misread sample costs every word that holds it: the
      // first pick's l reads as i in four words (27 to 29 with the model of
      // 24 templates a character, which read fewer of this writer's single
      // letters and of another writer's words).
      EXPECT_GE(top1 * 100, total * 42) << mode.name << " " << tenths;
    }
    // Two words 2.5 x-heights apart, their letters 0.5 apart: cut once.
    int lines = 0, cut = 0;
    for (size_t w = 0; w + 1 < std::size(kWords); w += 2) {
      TraceBase<Point> first, second;
      if (!LayWord(letters, kWords[w], xh, xh / 2, 0, &first) ||
          !LayWord(letters, kWords[w + 1], xh, xh / 2, 1, &second)) {
        continue;
      }
      const int32_t shift = BoxOf(first).right + xh * 5 / 2 - BoxOf(second).left;
      for (size_t i = 0; i < second.Size(); ++i) {
        Point p = second[i];
        if (TraceBase<Point>::IsAttrib(p)) {
          first.PushBackAttrib(1);
          continue;
        }
        p.x += shift;
        first.PushBack(p);
      }
      ++lines;
      ASSERT_EQ(0, package.Recognize(first, &candidates)) << mode.name;
      const std::wstring& read = candidates[0];
      const size_t space = read.find(L' ');
      if (space != std::wstring::npos && read.find(L' ', space + 1) == std::wstring::npos) ++cut;
    }
    std::printf("%s, two words 2.5 x-heights apart: %d of %d lines cut once\n", mode.name, cut, lines);
    EXPECT_GE(cut * 100, lines * 80) << mode.name;
  }
}

}  // namespace tarvo_latin_words_test
