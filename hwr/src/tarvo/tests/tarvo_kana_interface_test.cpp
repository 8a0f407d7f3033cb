// Kana through the function interface with a package on disk: the kana
// models of tests/data in a "ja_JP.hdb" package, hiragana and katakana
// asked for, and ink drawn from the KanjiVG outlines with seeds the models
// were not built or tuned from, in the models' own range of distortion and
// in a wider one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hwr/src/tarvo/common/kana.h"
#include "hwr/src/tarvo/tests/tarvo_package_session.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/tools/kana_ink.h"
#include "hwr/tools/tarvo_template_file.h"

namespace tarvo_kana_interface_test {

namespace fs = std::filesystem;
using Ink = std::vector<std::vector<std::pair<int, int>>>;

// The package folder with both kana models (the kana model's bytes as
// given), opened for character mode with hiragana and katakana; closed and
// removed at the end.
class KanaPackage : public tarvo_package_session::TarvoPackageSession {
 public:
  // `mode` 0 reads characters, 1 lines.
  explicit KanaPackage(const std::string& kanaModel, int mode = 0) {
    const fs::path tarvo = MakePackage("tarvo_kana_XXXXXX", "ja_JP.hdb");
    if (tarvo.empty()) return;
    WriteFile(tarvo / "ja_kana.mod", kanaModel);
    fs::copy_file(std::string(INKORA_TEST_DATA_DIR) + "/ja_kana_ex.mod", tarvo / "ja_kana_ex.mod");
    Open(mode, INKORA_LANG_JA_JP, static_cast<INKORA_TYPE>(INKORA_TYPE_0x100 | INKORA_TYPE_0x200), 5);
  }

  // The candidates of the first block.
  std::vector<std::wstring> Recognize(const Ink& strokes) {
    std::vector<std::wstring> texts;
    INKORAInkClear(ink_);
    for (const auto& stroke : strokes) {
      for (const auto& [x, y] : stroke) INKORAAddPoint(ink_, x, y);
      INKORAEndStroke(ink_);
    }
    if (INKORAecognize(ink_, result_) != 0) return texts;
    return FirstBlockCandidates();
  }

  // The candidate lists of every block of every line of the last answer.
  std::vector<std::vector<std::wstring>> AllLists() const {
    std::vector<std::vector<std::wstring>> lists;
    for (unsigned int l = 0; l < INKORAGetLineSize(result_); ++l) {
      void* line = INKORAGetLine(result_, l);
      for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
        void* block = INKORAGetBlock(line, b);
        std::vector<std::wstring> texts;
        for (unsigned int c = 0; c < INKORAGetCandidateSize(block); ++c) {
          int length = 0;
          const wchar_t* text = INKORAGetCandidate(block, c, &length);
          texts.push_back(text != nullptr && length > 0 ? std::wstring(text, static_cast<size_t>(length)) : L"");
        }
        lists.push_back(std::move(texts));
      }
    }
    return lists;
  }
};

// Codes the recognizer never answers (iteration marks, ゑ ヰ ヱ) and the lone
// sound marks are not measured.
bool Measured(uint16_t code) {
  return !((code >= 0x309B && code <= 0x309F) || code == 0x3091 || code == 0x30F0 ||
           code == 0x30F1 || (code >= 0x30FD && code <= 0x30FF) || tarvo::KANA_GetClass(code) == 0);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Sample {
  uint16_t code;
  Ink ink;
};

// True when a text stands twice among the candidates.
bool Repeats(const std::vector<std::wstring>& texts) {
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = i + 1; j < texts.size(); ++j) {
      if (texts[i] == texts[j]) return true;
    }
  }
  return false;
}

// The first candidate of every sample, read with the given kana model; every
// list holds each code once.
std::vector<std::wstring> FirstCandidates(const std::string& kanaModel,
                                          const std::vector<Sample>& samples) {
  KanaPackage package(kanaModel);
  EXPECT_EQ(package.applied(), 0);
  std::vector<std::wstring> firsts;
  int repeating = 0;
  for (const Sample& sample : samples) {
    const std::vector<std::wstring> texts = package.Recognize(sample.ink);
    firsts.push_back(texts.empty() ? L"" : texts[0]);
    repeating += Repeats(texts) ? 1 : 0;
  }
  EXPECT_EQ(0, repeating) << "lists repeating a code";
  return firsts;
}

// Held-apart ink read with the kana model as it is and with its templates'
// fine classification bits cleared: the decision rules change answers on
// real ink, and more of them for the better.
TEST(TarvoKanaInterface, HeldApartInkTopOne) {
  const std::string data = INKORA_TEST_DATA_DIR;
  const kana_ink::PathTable paths = kana_ink::ReadPathTable(data + "/kana_paths.txt");
  ASSERT_EQ(paths.size(), 184u);
  const std::string model = ReadFile(data + "/ja_kana.mod");
  ASSERT_GT(model.size(), 1000u);
  // Models: seed 43; bits tuned on seed 4302; these inks: 9001 and 9002.
  const struct {
    const char* name;
    uint32_t seed;
    double strength;
    double floors[2];  // hiragana, katakana
  } sets[] = {
      // Measured 0.862 and 0.851 (0.858 and 0.851 without fine
      // classification bits in the model).
      {"models' range", 9001, 1.0, {0.83, 0.82}},
      // Measured 0.817 and 0.824 (0.809 and 0.820 without).
      {"2.2 times wider", 9002, 2.2, {0.79, 0.79}},
  };
  int changed = 0, fixed = 0, broken = 0;
  for (const auto& set : sets) {
    kana_ink::Random random(set.seed);
    std::vector<Sample> samples;
    for (const auto& [code, strokes] : paths) {
      if (!Measured(code)) continue;
      for (int v = 0; v < 3; ++v)
        samples.push_back({code, kana_ink::MakeInk(strokes, random.Draw(set.strength), &random)});
    }
    const std::vector<std::wstring> with = FirstCandidates(model, samples);
    const std::vector<std::wstring> without =
        FirstCandidates(tarvo_template_file::WithoutFineBits(model), samples);
    int total[2] = {}, top1[2] = {}, plain[2] = {};
    for (size_t i = 0; i < samples.size(); ++i) {
      const std::wstring want(1, static_cast<wchar_t>(samples[i].code));
      const int script = tarvo::KANA_IsKatakana(samples[i].code) ? 1 : 0;
      ++total[script];
      top1[script] += with[i] == want ? 1 : 0;
      plain[script] += without[i] == want ? 1 : 0;
      if (with[i] != without[i]) {
        ++changed;
        fixed += with[i] == want ? 1 : 0;
        broken += without[i] == want ? 1 : 0;
      }
    }
    for (int s = 0; s < 2; ++s) {
      const double t1 = static_cast<double>(top1[s]) / total[s];
      std::printf("%s, %s: %d inks, top-1 %.3f (%.3f without fine classification)\n", set.name,
                  s == 0 ? "hiragana" : "katakana", total[s], t1,
                  static_cast<double>(plain[s]) / total[s]);
      EXPECT_GE(t1, set.floors[s]) << set.name << (s == 0 ? " hiragana" : " katakana");
    }
  }
  std::printf("fine classification changed %d answers: %d now right, %d no longer right\n", changed,
              fixed, broken);
  EXPECT_GT(changed, 0);
  EXPECT_GT(fixed, broken);
}

// Lines of kana in text mode, each starting with a kana that has a small
// form, written full size: no line starts with the small form, and no
// block's candidates repeat a text.
TEST(TarvoKanaInterface, LinesStartWithTheKanaAsWritten) {
  const std::string data = INKORA_TEST_DATA_DIR;
  const kana_ink::PathTable paths = kana_ink::ReadPathTable(data + "/kana_paths.txt");
  KanaPackage package(ReadFile(data + "/ja_kana.mod"), 1);
  ASSERT_EQ(package.applied(), 0);
  const std::vector<std::u16string> lines = {u"ありがとう", u"いきます", u"うみへ", u"えきまで", u"おかし",
                                             u"つくえ",     u"やまの",   u"ゆきが", u"よるに",   u"わたし",
                                             u"アイス",     u"イタリア", u"ユキ",   u"ヨット",   u"カメラ"};
  kana_ink::Random random(9005);
  int total = 0, smallFirst = 0, repeating = 0, firstRight = 0, lists = 0;
  for (int round = 0; round < 2; ++round) {
    for (const std::u16string& word : lines) {
      Ink line;
      double x = 0;
      for (const char16_t c : word) {
        const auto found = paths.find(static_cast<uint16_t>(c));
        ASSERT_NE(found, paths.end()) << static_cast<int>(c);
        const Ink glyph = kana_ink::MakeInk(found->second, random.Draw(1.0), &random, 2.5, 3, {x, 0});
        line.insert(line.end(), glyph.begin(), glyph.end());
        x += 109 * 3 + 40;
      }
      const std::vector<std::wstring> texts = package.Recognize(line);
      ++total;
      if (texts.empty() || texts[0].empty()) continue;
      for (const auto& list : package.AllLists()) {
        ++lists;
        repeating += Repeats(list) ? 1 : 0;
      }
      const uint16_t first = static_cast<uint16_t>(texts[0][0]);
      // A small kana is the full-size one's small form.
      bool small = false;
      for (const char16_t full : word.substr(0, 1)) small = tarvo::KANA_ToSmallKana(full) == first && first != full;
      smallFirst += small ? 1 : 0;
      firstRight += first == word[0] ? 1 : 0;
    }
  }
  std::printf("kana lines: %d, first kana right %d, started small %d, %d of %d lists repeating a code\n", total,
              firstRight, smallFirst, repeating, lists);
  EXPECT_EQ(0, smallFirst);
  EXPECT_EQ(0, repeating);
}

}  // namespace tarvo_kana_interface_test
