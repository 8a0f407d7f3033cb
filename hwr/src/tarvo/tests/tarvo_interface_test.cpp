// The "Tarvo" module through the function interface, with a package on disk:
// damaged models refused when the setting is applied, ink the model cannot
// read answered as an error, and the text modes reading real words and lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/common/model_reader.h"
#include "hwr/src/tarvo/common/word.h"
#include "hwr/src/tarvo/tests/tarvo_lay.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/src/tarvo/wrapper/tarvo.h"
#include "hwr/src/tarvo/tests/tarvo_package_session.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/src/setting_context.h"
#include "hwr/tools/tarvo_crossed_seven.h"

namespace tarvo_interface_test {

namespace fs = std::filesystem;
using varnel::hwr::Point;
using varnel::hwr::TraceBase;

// A package folder "en_US_sp.hdb" with a Tarvo recognizer and the given
// model bytes, opened through the function interface for one recognition
// mode and type bits; everything is closed and removed again at the end.
class Package : public tarvo_package_session::TarvoPackageSession {
 public:
  Package(const std::string& model, int mode, INKORA_TYPE type) {
    // Character mode reads the "_sp" package, the text modes the plain one.
    const fs::path tarvo = MakePackage("tarvo_if_XXXXXX", mode == 0 ? "en_US_sp.hdb" : "en_US.hdb");
    if (tarvo.empty()) return;
    WriteFile(tarvo / "latin_1.mod", model);
    Open(mode, INKORA_LANG_EN_US, type, 10);
  }

  // The candidate texts of the first block of the last answer.
  std::vector<std::wstring> Candidates() const { return FirstBlockCandidates(); }

  // Applies the package's setting once more (a new text recognizer).
  int Reapply() { return INKORASetAttribute(setting_); }

  // Recognises the trace; the answer code and the first line's first
  // candidate of every block, in order.
  int Recognize(const TraceBase<Point>& trace, std::vector<std::wstring>* blocks) {
    blocks->clear();
    const int rc = RecognizeTrace(trace);
    if (rc != 0 || INKORAGetLineSize(result_) == 0) return rc;
    void* line = INKORAGetLine(result_, 0);
    for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
      void* block = INKORAGetBlock(line, b);
      int length = 0;
      const wchar_t* text = INKORAGetCandidateSize(block) > 0 ? INKORAGetCandidate(block, 0, &length) : nullptr;
      blocks->push_back(text != nullptr && length > 0 ? std::wstring(text, static_cast<size_t>(length))
                                                      : std::wstring());
    }
    return rc;
  }
};

std::string Garbage(size_t n) {
  std::mt19937 random(40);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

TEST(TarvoModel, DamagedTemplateModelsAreRefused) {
  const std::string whole = tarvo::testing::LatinModel();
  ASSERT_GT(whole.size(), 1000u);
  std::string offsetPastEnd = whole;
  offsetPastEnd[4 * 2 + 3] = '\x7F';  // the three-stroke block far beyond the end
  std::string countTooLarge = whole;
  const uint32_t first = tarvo::ReadU32(reinterpret_cast<const uint8_t*>(whole.data()));
  countTooLarge[first] = '\xFF';
  countTooLarge[first + 1] = '\x7F';
  const struct {
    const char* name;
    std::string bytes;
    bool accepted;
  } rows[] = {
      {"whole", whole, true},
      {"cut to 100 bytes", whole.substr(0, 100), false},
      {"one byte short", whole.substr(0, whole.size() - 1), false},
      {"empty", std::string(), false},
      {"shorter than the offset table", whole.substr(0, 23), false},
      {"garbage", Garbage(whole.size()), false},
      {"block offset past the end", offsetPastEnd, false},
      {"template count past the end", countTooLarge, false},
  };
  for (const auto& row : rows) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(row.bytes.data());
    EXPECT_EQ(row.accepted, tarvo::TPL_CheckTemplateModel(bytes, row.bytes.size(), false)) << row.name;
    // The module refuses it at set-up, before it replaces anything.
    auto resources = boost::make_shared<varnel::DataBlockMap>();
    (*resources)["Tarvo/latin_1.mod"] = tarvo::testing::Block(row.bytes);
    varnel::hwr::SettingPtr setting(new varnel::hwr::InternalSettingBase());
    setting->locale = varnel::LocaleCode::en_US;
    setting->locale_option = 0x20;
    setting->candidate_count = 5;
    setting->symbol_list = L"0123456789";
    varnel::hwr::Tarvo module;
    EXPECT_EQ(row.accepted ? varnel::kSuccess : varnel::kFailure, module.Initialize(setting, resources)) << row.name;
  }
  // The wide-code models are checked with their own layout.
  auto resources = boost::make_shared<varnel::DataBlockMap>();
  (*resources)["Tarvo/latin_1.mod"] = tarvo::testing::Block(whole);
  (*resources)["Tarvo/ar.mod"] = tarvo::testing::Block(Garbage(500));
  EXPECT_FALSE(TarvoCheckModels(resources));
}

TEST(TarvoInterface, DamagedModelFailsTheSettingAndUnreadableInkIsAnError) {
  {
    Package cut(tarvo::testing::LatinModel().substr(0, 100), 0, INKORA_TYPE_0x40);
    EXPECT_NE(0, cut.applied());
  }
  Package digits(tarvo::testing::LatinModel(), 0, INKORA_TYPE_0x40);
  ASSERT_EQ(0, digits.applied());
  std::vector<std::wstring> blocks;
  // Seven strokes: no template holds so many, so nothing reads it; the caller
  // gets an error, not a success with an empty answer.
  const TraceBase<Point> scribble = tarvo::testing::Trace(
      {{{0, 0}, {5, 40}}, {{10, 0}, {15, 40}}, {{20, 0}, {25, 40}}, {{30, 0}, {35, 40}},
       {{40, 0}, {45, 40}}, {{50, 0}, {55, 40}}, {{60, 0}, {65, 40}}});
  EXPECT_NE(0, digits.Recognize(scribble, &blocks));
  EXPECT_TRUE(blocks.empty());
  const TraceBase<Point> one = tarvo::testing::Trace({{{50, 0}, {50, 20}, {50, 40}, {50, 60}, {50, 80}, {50, 100}}});
  ASSERT_EQ(0, digits.Recognize(one, &blocks));
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(1u, blocks[0].size());
}

TraceBase<Point> Positive(const TraceBase<Point>& trace);

// Real characters of a contributor not used for the model, scaled to a
// common height and laid out left to right: characters 30 units apart inside
// a word, words 400 units apart. `words` gives the sample count of each word.
struct Laid {
  TraceBase<Point> trace;
  std::wstring text;
};

Laid Lay(const std::vector<varnel::hwr::testing::UnipenSample>& samples, size_t from,
         const std::vector<size_t>& words) {
  Laid laid;
  int32_t x = 0;
  size_t next = from;
  for (size_t w = 0; w < words.size(); ++w) {
    if (w > 0) laid.text.push_back(L' ');
    for (size_t c = 0; c < words[w]; ++c) {
      const auto& sample = samples[next++];
      x += tarvo::testing::LaySample(sample, x, &laid.trace) + 30;
      laid.text.push_back(static_cast<wchar_t>(sample.label[0]));
    }
    x += 400;
  }
  return laid;
}

std::vector<varnel::hwr::testing::UnipenSample> ReadSingles(const std::string& category,
                                                             std::initializer_list<const char*> files) {
  std::vector<varnel::hwr::testing::UnipenSample> samples;
  varnel::hwr::testing::UnipenReader reader(INKORA_UNIPEN_DIR, true);
  for (const char* file : files) {
    std::string error;
    EXPECT_TRUE(reader.Read("data/" + category + "/apb/" + file, &samples, &error)) << error;
  }
  samples.erase(std::remove_if(samples.begin(), samples.end(), [](const auto& s) { return s.label.size() != 1; }),
                samples.end());
  return samples;
}

TEST(TarvoInterface, DigitLinesOfAnUnseenContributorInTextMode) {
  const auto samples = ReadSingles(
      "1a", {"apb02/app0237.dat", "apb05/app0562.dat", "apb08/app0802.dat", "apb08/app0875.dat",
             "apb14/app1425.dat", "apb15/app1564.dat", "apb17/app1795.dat", "apb22/app2205.dat",
             "apb23/app2353.dat", "apb32/app3258.dat", "apb38/app3802.dat", "apb40/app4052.dat"});
  ASSERT_GE(samples.size(), 80u);
  // The digit mode reaches the word recognizer over stroke segments, digits
  // with symbols the mixed-class line recognizer.
  const struct {
    const char* name;
    unsigned int type;
    int floorLines;       // per cent of lines read whole
    int floorCharacters;  // per cent of digits in lines of the right length
  } rows[] = {
      // Measured 10 of 17 lines and 70 of 75 digits in both modes.
      {"digits", INKORA_TYPE_0x40, 55, 90},
      {"digits and symbols", INKORA_TYPE_0x40 | INKORA_TYPE_0x80, 55, 90},
  };
  for (const auto& row : rows) {
    Package digits(tarvo::testing::LatinModel(), 1, static_cast<INKORA_TYPE>(row.type));
    ASSERT_EQ(0, digits.applied()) << row.name;
    // Lines of five digits as one word, and of three and two digits as two
    // words: the reading is one block whose first candidate is the line, with
    // a space between the words.
    int lines = 0;
    int linesRight = 0;
    int characters = 0;
    int charactersRight = 0;
    int spacesRight = 0;
    int twoWordLines = 0;
    std::vector<std::wstring> blocks;
    for (size_t from = 0; from + 5 <= samples.size(); from += 5) {
      const bool twoWords = (from / 5) % 2 == 1;
      const Laid laid = twoWords ? Lay(samples, from, {3, 2}) : Lay(samples, from, {5});
      ++lines;
      twoWordLines += twoWords ? 1 : 0;
      ASSERT_EQ(0, digits.Recognize(laid.trace, &blocks)) << from;
      ASSERT_EQ(1u, blocks.size());
      const std::wstring& read = blocks[0];
      linesRight += read == laid.text ? 1 : 0;
      if (read != laid.text)
        std::printf("digit line: want \"%ls\", read \"%ls\"\n", laid.text.c_str(), read.c_str());
      const size_t space = read.find(L' ');
      if (twoWords && space != std::wstring::npos && space > 0 && space + 1 < read.size() &&
          read.find(L' ', space + 1) == std::wstring::npos) {
        ++spacesRight;
      }
      if (read.size() == laid.text.size()) {
        for (size_t i = 0; i < read.size(); ++i) {
          if (laid.text[i] == L' ') continue;
          ++characters;
          charactersRight += read[i] == laid.text[i] ? 1 : 0;
        }
      }
    }
    std::printf(
        "digit lines, %s: %d of %d read whole, %d of %d two-word lines cut at the gap, %d of %d "
        "digits right\n",
        row.name, linesRight, lines, spacesRight, twoWordLines, charactersRight, characters);
    EXPECT_GE(linesRight * 100, lines * row.floorLines) << row.name;
    EXPECT_EQ(spacesRight, twoWordLines) << row.name;
    EXPECT_GE(charactersRight * 100, characters * row.floorCharacters) << row.name;
  }
}

TEST(TarvoInterface, TextModeWithoutClassBitsReadsBySegmentation) {
  const auto samples = ReadSingles("1a", {"apb02/app0237.dat", "apb05/app0562.dat", "apb08/app0802.dat"});
  ASSERT_GE(samples.size(), 20u);
  // No type bits: the line goes to the segmentation-based line recognizer.
  Package plain(tarvo::testing::LatinModel(), 1, INKORA_TYPE_NONE);
  ASSERT_EQ(0, plain.applied());
  int lines = 0;
  int cut = 0;
  int read = 0;
  std::vector<std::wstring> blocks;
  for (size_t from = 0; from + 5 <= samples.size() && lines < 4; from += 5, ++lines) {
    const Laid laid = Lay(samples, from, {2, 3});
    if (plain.Recognize(laid.trace, &blocks) != 0 || blocks.size() != 1) continue;
    ++read;
    const size_t space = blocks[0].find(L' ');
    if (space != std::wstring::npos && blocks[0].find(L' ', space + 1) == std::wstring::npos) ++cut;
    std::printf("plain line: want \"%ls\", read \"%ls\"\n", laid.text.c_str(), blocks[0].c_str());
  }
  EXPECT_EQ(read, lines);
  EXPECT_EQ(cut, lines);
}

// Printed words (UNIPEN category 6) of a contributor whose ink did not
// build the model.
void ReadUnseenContributorWords(std::vector<varnel::hwr::testing::UnipenSample>* words) {
  varnel::hwr::testing::UnipenReader reader(std::string(INKORA_TEST_DATA_DIR) + "/unipen", true);
  for (const char* file : {"kai1/hykim4.dat", "kai1/jjlee4.dat", "kai1/kclee5.dat", "kai2/scoh4.dat",
                           "kai2/yklyu4.dat", "kai2/yslee5.dat"}) {
    std::string error;
    ASSERT_TRUE(reader.Read(std::string("data/6/kai/") + file, words, &error)) << error;
  }
  ASSERT_GE(words->size(), 150u);
}

TEST(TarvoInterface, WordsOfAnUnseenContributor) {
  // Printed words (UNIPEN category 6) of a contributor whose ink did not
  // build the model, read in a text mode of both cases.
  std::vector<varnel::hwr::testing::UnipenSample> words;
  ASSERT_NO_FATAL_FAILURE(ReadUnseenContributorWords(&words));
  Package letters(tarvo::testing::LatinModel(), 1, static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x4));
  ASSERT_EQ(0, letters.applied());
  int total = 0;
  int first = 0;
  int inFive = 0;
  int answered = 0;
  std::vector<std::wstring> blocks;
  for (const auto& word : words) {
    ++total;
    if (letters.Recognize(Positive(word.trace), &blocks) != 0 || blocks.size() != 1) continue;
    ++answered;
    const std::wstring want(word.label.begin(), word.label.end());
    first += blocks[0] == want ? 1 : 0;
    const std::vector<std::wstring> candidates = letters.Candidates();
    const auto five = candidates.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(5, candidates.size()));
    inFive += std::find(candidates.begin(), five, want) != five ? 1 : 0;
  }
  std::printf("words: %d of %d read with the written word first, %d in the first five, %d answered\n", first,
              total, inFive, answered);
  // Measured 77 of 192 first (40.1 %), 100 in the first five (the first
  // reading in the other cases and other groupings of its strokes): the
  // model holds isolated characters only.
  EXPECT_GE(first * 100, total * 40);
  EXPECT_GE(answered * 100, total * 90);
}

// The answer to one trace on an ink and a result of its own: the code and
// every block's candidate texts.
std::wstring AnswerOnOwnObjects(INKORAInk* ink, INKORAResult* result,
                                const TraceBase<Point>& trace) {
  INKORAInkClear(ink);
  for (const Point& p : trace) {
    if (TraceBase<Point>::IsAttrib(p)) {
      INKORAEndStroke(ink);
    } else {
      INKORAAddPoint(ink, p.x, p.y);
    }
  }
  std::wstring answer = std::to_wstring(INKORAecognize(ink, result));
  for (unsigned int l = 0; l < INKORAGetLineSize(result); ++l) {
    void* line = INKORAGetLine(result, l);
    for (unsigned int b = 0; b < INKORAGetBlockSize(line); ++b) {
      void* block = INKORAGetBlock(line, b);
      answer += L'#';
      for (unsigned int c = 0; c < INKORAGetCandidateSize(block); ++c) {
        int length = 0;
        const wchar_t* text = INKORAGetCandidate(block, c, &length);
        if (text != nullptr) answer.append(text, static_cast<size_t>(length));
        answer += L'|';
      }
    }
  }
  return answer;
}

// Recognitions on several threads at once (the function interface takes
// calls from any thread; each thread beyond the first runs a pipeline with a
// Tarvo module of its own over the one engine), also while the setting is
// applied again: every answer is the one given alone. Before, the modules
// shared the engine's process-wide state unguarded: a freed segmentation
// was read (the sanitizers stopped the run) or the answers mixed.
TEST(TarvoInterface, ThreadsRecognisingAtOnceAnswerAsAlone) {
  std::vector<varnel::hwr::testing::UnipenSample> words;
  ASSERT_NO_FATAL_FAILURE(ReadUnseenContributorWords(&words));
  words.resize(16);
  Package letters(tarvo::testing::LatinModel(), 1,
                  static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x4));
  ASSERT_EQ(0, letters.applied());
  std::vector<std::wstring> alone;
  {
    INKORAInk* ink = INKORACreateInkObject();
    INKORAResult* result = INKORACreateResultObject();
    for (const auto& word : words)
      alone.push_back(AnswerOnOwnObjects(ink, result, Positive(word.trace)));
    INKORADestroyResultObject(result);
    INKORADestroyInkObject(ink);
  }
  constexpr int kThreads = 4;
  std::vector<int> differing(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      INKORAInk* ink = INKORACreateInkObject();
      INKORAResult* result = INKORACreateResultObject();
      for (size_t i = 0; i < 2 * words.size(); ++i) {
        const size_t k = (i + static_cast<size_t>(t) * 5) % words.size();
        if (AnswerOnOwnObjects(ink, result, Positive(words[k].trace)) != alone[k]) ++differing[t];
      }
      INKORADestroyResultObject(result);
      INKORADestroyInkObject(ink);
    });
  }
  // The same setting applied again meanwhile: calls under way finish on the
  // recognizer they began with, the later ones run on the new one.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(0, letters.Reapply());
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, differing[t]) << "thread " << t;
}

TEST(TarvoInterface, WordsOfAnUnseenContributorInEachTextMode) {
  // The same printed words in the modes that reach the word recognizer over
  // stroke segments (one or both cases) and the mixed-class line recognizer
  // (letters with digits, letters with symbols); a one-case mode answers
  // that case, so the word is compared in it.
  std::vector<varnel::hwr::testing::UnipenSample> words;
  ASSERT_NO_FATAL_FAILURE(ReadUnseenContributorWords(&words));
  const struct {
    const char* name;
    unsigned int type;
    int caseForm;  // 0 as written, 1 upper
    int floor;     // per cent, a few points under the measured share
  } rows[] = {
      // Measured 96, 85 and 86 of 192 (50 %, 44 %, 45 %).
      {"upper case", INKORA_TYPE_0x2, 1, 34},
      {"letters and digits", INKORA_TYPE_0x2 | INKORA_TYPE_0x4 | INKORA_TYPE_0x40, 0, 35},
      {"letters and symbols", INKORA_TYPE_0x2 | INKORA_TYPE_0x4 | INKORA_TYPE_0x80, 0, 35},
  };
  std::vector<std::wstring> blocks;
  for (const auto& row : rows) {
    Package package(tarvo::testing::LatinModel(), 1, static_cast<INKORA_TYPE>(row.type));
    ASSERT_EQ(0, package.applied()) << row.name;
    int first = 0;
    int answered = 0;
    for (const auto& word : words) {
      if (package.Recognize(Positive(word.trace), &blocks) != 0 || blocks.size() != 1) continue;
      ++answered;
      std::wstring want(word.label.begin(), word.label.end());
      for (wchar_t& c : want) c = row.caseForm == 1 ? std::towupper(c) : c;
      first += blocks[0] == want ? 1 : 0;
    }
    const int total = static_cast<int>(words.size());
    std::printf("words, %s: %d of %d read with the written word first, %d answered\n", row.name, first, total,
                answered);
    EXPECT_GE(first * 100, total * row.floor) << row.name;
    EXPECT_GE(answered * 100, total * 90) << row.name;
  }
}

TEST(TarvoInterface, EveryTextModeAnswers) {
  const std::initializer_list<const char*> files = {"apb02/app0237.dat", "apb05/app0562.dat", "apb08/app0802.dat"};
  const auto digits = ReadSingles("1a", files);
  const auto upper = ReadSingles("1b", files);
  const auto lower = ReadSingles("1c", files);
  ASSERT_GE(std::min({digits.size(), upper.size(), lower.size()}), 12u);
  auto isLower = [](wchar_t c) { return c >= L'a' && c <= L'z'; };
  auto isUpper = [](wchar_t c) { return c >= L'A' && c <= L'Z'; };
  const struct {
    const char* name;
    unsigned int type;
    const std::vector<varnel::hwr::testing::UnipenSample>* ink;
    bool noLower;
    bool noUpper;
  } rows[] = {
      {"upper case", INKORA_TYPE_0x2, &upper, true, false},
      // An upper-case mode reads lower-case ink too and answers capitals.
      {"upper case, lower-case ink", INKORA_TYPE_0x2, &lower, true, false},
      {"lower case", INKORA_TYPE_0x4, &lower, false, true},
      {"both cases", INKORA_TYPE_0x2 | INKORA_TYPE_0x4, &lower, false, false},
      {"digits", INKORA_TYPE_0x40, &digits, false, false},
      {"upper case and digits", INKORA_TYPE_0x2 | INKORA_TYPE_0x40, &upper, true, false},
      {"letters and symbols", INKORA_TYPE_0x2 | INKORA_TYPE_0x4 | INKORA_TYPE_0x80, &lower, false, false},
      {"no class", INKORA_TYPE_NONE, &digits, false, false},
  };
  std::vector<std::wstring> blocks;
  for (const auto& row : rows) {
    Package package(tarvo::testing::LatinModel(), 1, static_cast<INKORA_TYPE>(row.type));
    ASSERT_EQ(0, package.applied()) << row.name;
    int answered = 0;
    for (size_t from = 0; from + 4 <= 12; from += 4) {
      const Laid laid = Lay(*row.ink, from, {4});
      if (package.Recognize(laid.trace, &blocks) != 0 || blocks.size() != 1 || blocks[0].empty()) continue;
      ++answered;
      for (const wchar_t c : blocks[0]) {
        EXPECT_FALSE(row.noLower && isLower(c)) << row.name << ": " << static_cast<int>(c);
        EXPECT_FALSE(row.noUpper && isUpper(c)) << row.name << ": " << static_cast<int>(c);
      }
    }
    EXPECT_EQ(3, answered) << row.name;
  }
  // Symbols only: the run-on recognizer; a lone dot is a mark.
  Package symbols(tarvo::testing::LatinModel(), 1, INKORA_TYPE_0x80);
  ASSERT_EQ(0, symbols.applied());
  const TraceBase<Point> dot = tarvo::testing::Trace({{{100, 100}, {101, 101}}});
  ASSERT_EQ(0, symbols.Recognize(dot, &blocks));
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(1u, blocks[0].size());
}

TEST(TarvoInterface, MixedLinesOfLettersAndDigits) {
  const std::initializer_list<const char*> files = {"apb02/app0237.dat", "apb05/app0562.dat", "apb08/app0802.dat",
                                                    "apb14/app1425.dat", "apb15/app1564.dat", "apb17/app1795.dat"};
  const auto letters = ReadSingles("1b", files);
  const auto digits = ReadSingles("1a", files);
  ASSERT_GE(letters.size(), 30u);
  ASSERT_GE(digits.size(), 30u);
  // Upper-case letters and digits: a mixed mode.
  Package mixed(tarvo::testing::LatinModel(), 1, static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x40));
  ASSERT_EQ(0, mixed.applied());
  int lines = 0;
  int cut = 0;
  int characters = 0;
  int right = 0;
  int whole = 0;
  std::vector<std::wstring> blocks;
  for (size_t k = 0; k + 3 <= std::min(letters.size(), digits.size()) && lines < 10; k += 3, ++lines) {
    // Three letters, then three digits, as two words.
    std::vector<varnel::hwr::testing::UnipenSample> line(letters.begin() + static_cast<long>(k),
                                                         letters.begin() + static_cast<long>(k + 3));
    line.insert(line.end(), digits.begin() + static_cast<long>(k), digits.begin() + static_cast<long>(k + 3));
    const Laid laid = Lay(line, 0, {3, 3});
    ASSERT_EQ(0, mixed.Recognize(laid.trace, &blocks)) << k;
    ASSERT_EQ(1u, blocks.size());
    const std::wstring& read = blocks[0];
    if (read != laid.text) std::printf("mixed line: want \"%ls\", read \"%ls\"\n", laid.text.c_str(), read.c_str());
    whole += read == laid.text ? 1 : 0;
    // One list per word: the words come apart at the space.
    const size_t space = read.find(L' ');
    if (space != std::wstring::npos && read.find(L' ', space + 1) == std::wstring::npos) ++cut;
    if (read.size() == laid.text.size()) {
      for (size_t i = 0; i < read.size(); ++i) {
        if (laid.text[i] == L' ') continue;
        ++characters;
        right += read[i] == laid.text[i] ? 1 : 0;
      }
    }
  }
  std::printf("mixed lines: %d of %d read whole, %d cut into two words, %d of %d characters right\n", whole, lines,
              cut, right, characters);
  EXPECT_EQ(cut, lines);
  // Measured 33 of 42 characters, 3 of 10 lines whole.
  EXPECT_GE(right * 100, characters * 70);
  EXPECT_GE(whole, 2);
}

TEST(TarvoRunOnWords, RealDigitWordsAndASymbolDot) {
  const auto samples = ReadSingles("1a", {"apb02/app0237.dat", "apb05/app0562.dat", "apb08/app0802.dat",
                                          "apb14/app1425.dat"});
  ASSERT_GE(samples.size(), 30u);
  tarvo::testing::Engine engine;
  engine.AddModel("Tarvo/latin_1.mod", tarvo::testing::LatinModel());
  engine.Configure(0x20, varnel::hwr::InkContext::kType1);
  int words = 0;
  int right = 0;
  static tarvo::INK_DATA ink;
  std::vector<tarvo::RECOG_RESULT> results(100);
  for (size_t from = 0; from + 3 <= samples.size() && words < 10; from += 3, ++words) {
    const Laid laid = Lay(samples, from, {3});
    ASSERT_EQ(0, TarvoConvertTrace(&laid.trace, &ink));
    tarvo::RECOG_CONTEXT context = gTarvoState.activeContext;
    context.nRecogMode = tarvo::RECOG_MODE_DIGIT | tarvo::RECOG_MODE_CODE_UNICODE;
    context.nCandidate = 5;
    const int16_t n = tarvo::RUNON_WordRecognition(&context, &ink, results.data(), 100);
    std::wstring read;
    for (int16_t i = 0; i < n; ++i) {
      ASSERT_GE(results[static_cast<size_t>(i)].nCand, 1);
      ASSERT_LE(results[static_cast<size_t>(i)].nCand, 20);
      read.push_back(static_cast<wchar_t>(results[static_cast<size_t>(i)].udCandList[0].unCode));
    }
    if (read == laid.text) ++right;
    else std::printf("run-on word: want \"%ls\", read \"%ls\"\n", laid.text.c_str(), read.c_str());
  }
  std::printf("run-on words: %d of %d three-digit words read whole\n", right, words);
  // Measured 7 of 10.
  EXPECT_GE(right * 100, words * 60);
  // The word context is released after every call.
  EXPECT_FALSE(tarvo::RUNON_HasWordContext());
  // A symbols-only line is read by the run-on recognizer: a lone dot on the
  // base of the writing area is a period (in its middle, a middle dot).
  const TraceBase<Point> dot = tarvo::testing::Trace({{{100, 295}, {101, 296}}});
  ASSERT_EQ(0, TarvoConvertTrace(&dot, &ink));
  tarvo::RECOG_CONTEXT symbols = gTarvoState.activeContext;
  symbols.nRecogMode = tarvo::RECOG_MODE_SYMBOL | tarvo::RECOG_MODE_CODE_UNICODE;
  ASSERT_EQ(1, tarvo::vrnRecognizeSentence(&symbols, &ink, results.data(), 100));
  EXPECT_EQ('.', results[0].udCandList[0].unCode);
  // Letters with symbols (no Urdu bit) are not run-on words.
  symbols.nRecogMode |= tarvo::RECOG_MODE_UPPER;
  EXPECT_EQ(0, tarvo::RUNON_WordRecognition(&symbols, &ink, results.data(), 100));
}

// The sample moved to positive coordinates, as a device reports them.
TraceBase<Point> Positive(const TraceBase<Point>& trace) {
  const varnel::hwr::Rect box = varnel::hwr::PointBound(trace);
  return tarvo::testing::Moved(trace, 10 - box.left, 10 - box.top);
}

TEST(TarvoInterface, DottedLowerCaseIInTextMode) {
  auto samples = ReadSingles("1c", {"apb02/app0237.dat", "apb05/app0562.dat", "apb08/app0802.dat", "apb08/app0875.dat",
                                    "apb14/app1425.dat", "apb15/app1564.dat", "apb17/app1795.dat", "apb22/app2205.dat",
                                    "apb23/app2353.dat", "apb32/app3258.dat", "apb38/app3802.dat", "apb40/app4052.dat"});
  Package lower(tarvo::testing::LatinModel(), 1, INKORA_TYPE_0x4);
  ASSERT_EQ(0, lower.applied());
  int dotted = 0;
  int readI = 0;
  std::vector<std::wstring> blocks;
  for (const auto& sample : samples) {
    // Two strokes: the stem and its dot.
    size_t strokes = 0;
    for (size_t k = 0; k < sample.trace.Size(); ++k) strokes += TraceBase<Point>::IsAttrib(sample.trace[k]) ? 1 : 0;
    if (sample.label != "i" || strokes != 2) continue;
    ++dotted;
    // The dot has no reading of its own in a letter mode: it stays with its
    // stem instead of vanishing (which left the stem to read as l).
    const int rc = lower.Recognize(Positive(sample.trace), &blocks);
    // A dot cut off as a word of its own and not readable in this mode ends
    // the line; the line does not end in the space written before it.
    if (rc == 0 && !blocks.empty() && !blocks[0].empty()) {
      EXPECT_NE(L' ', blocks[0].back()) << blocks[0];
    }
    if (rc == 0 && blocks.size() == 1 && blocks[0] == L"i") ++readI;
    else std::printf("dotted i: answer %d, read \"%ls\"\n", rc, blocks.empty() ? L"" : blocks[0].c_str());
  }
  std::printf("dotted i in text mode: %d of %d read as i\n", readI, dotted);
  ASSERT_GE(dotted, 10);
  // Measured 18 of 23; the others have their dot cut off as a word of its
  // own by the gap rule, or read as a letter.
  EXPECT_GE(readI * 100, dotted * 70);
}

// Sevens of Toshiba writers 2xxx and 3xxx (tos folders f2, f3, t2, t3), whose
// ink did not build the model (its sevens come from writers 1xxx): a flag or
// cross bar beside the body, and the body cut at its corner into bar and stem.
TEST(TarvoInterface, SevensInTwoAndThreeStrokesOfUnseenWriters) {
  std::vector<varnel::hwr::testing::UnipenSample> sevens;
  const std::string root = std::string(INKORA_TEST_DATA_DIR) + "/unipen";
  varnel::hwr::testing::UnipenReader reader(root, true);
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root + "/data/1a/tos")) {
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), root).string());
  }
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    std::vector<varnel::hwr::testing::UnipenSample> samples;
    std::string error;
    ASSERT_TRUE(reader.Read(file, &samples, &error)) << error;
    for (auto& s : samples) {
      if (s.label == "7" && tarvo_crossed_seven::Strokes(s.trace).size() == 2) sevens.push_back(std::move(s));
    }
  }
  ASSERT_GE(sevens.size(), 8u);
  Package digits(tarvo::testing::LatinModel(), 0, INKORA_TYPE_0x40);
  ASSERT_EQ(0, digits.applied());
  int two = 0;
  int three = 0;
  std::vector<std::wstring> blocks;
  for (const auto& seven : sevens) {
    if (digits.Recognize(Positive(seven.trace), &blocks) == 0 && blocks.size() == 1 && blocks[0] == L"7") ++two;
    TraceBase<Point> cut;
    ASSERT_TRUE(tarvo_crossed_seven::CutIntoThreeStrokes(seven.trace, &cut));
    // Three strokes are read; before their templates nothing answered.
    const int rc = digits.Recognize(Positive(cut), &blocks);
    EXPECT_EQ(0, rc);
    if (rc == 0 && blocks.size() == 1 && blocks[0] == L"7") ++three;
  }
  std::printf("sevens: %d of %zu in two strokes and %d in three read as 7\n", two, sevens.size(), three);
  // Measured 9 of 9 each (30 of 30 over all 37 files of these writers; the
  // model before these templates read 4 of 48 two-stroke sevens of the
  // contributor and answered 2 of 48 cut into three).
  EXPECT_GE(two * 100, static_cast<int>(sevens.size()) * 85);
  EXPECT_GE(three * 100, static_cast<int>(sevens.size()) * 85);
}

}  // namespace tarvo_interface_test
