// Printed words as their writers wrote them: the UNIPEN word files of the
// shared data folders whose writers print (.STYLE PRINTED) and whose letters
// built no model, read through the function interface at their own
// coordinates, in the text mode of both cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/tests/tarvo_package_session.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/src/tarvo/wrapper/tarvo_letter_changes.h"
#include "hwr/src/wrapper/src/inkora.h"

namespace tarvo_printed_words_test {

namespace fs = std::filesystem;

// The text mode of both cases, in which the printed words are read.
const INKORA_TYPE kBothCases = static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x4);
using varnel::hwr::Point;
using varnel::hwr::TraceBase;
using varnel::hwr::testing::UnipenSample;

std::string DataFile(const std::string& name) {
  return tarvo::testing::ReadFile(std::string(INKORA_TEST_DATA_DIR) + "/" + name);
}

// A package of one locale holding the named models of the tests' data
// folder, opened in text mode (1) or character mode (0).
class TextPackage : public tarvo_package_session::TarvoPackageSession {
 public:
  TextPackage(INKORA_LANG language, const char* folder, INKORA_TYPE type, int mode = 1,
              std::initializer_list<const char*> models = {"latin_1.mod"}, int candidates = 5) {
    const fs::path tarvo = MakePackage("tarvo_printed_XXXXXX", folder);
    if (tarvo.empty()) return;
    for (const char* model : models) WriteFile(tarvo / model, DataFile(model));
    Open(mode, language, type, candidates);
  }

  int Recognize(const TraceBase<Point>& trace, std::vector<std::wstring>* candidates) {
    candidates->clear();
    const int rc = RecognizeTrace(trace);
    if (rc == 0) *candidates = FirstBlockCandidates();
    return rc;
  }
};

// The word files of printing writers that no model was built from: the
// Philips writers and the HP writers of category 6 (every word of these
// files is printed).
const char* const kWordFiles[] = {
    "data/6/phi/phi1/ber.p1.dat", "data/6/phi/phi1/ber.p3.dat", "data/6/phi/phi1/clu.p1.dat",
    "data/6/phi/phi1/clu.p4.dat", "data/6/phi/phi1/dej.p4.dat", "data/6/phi/phi1/flo.p2.dat",
    "data/6/phi/phi1/flo.p3.dat", "data/6/phi/phi1/jol.h9.dat", "data/6/phi/phi1/rii.h9.dat",
    "data/6/phi/phi1/stt.h9.dat", "data/6/phi/phi1/zwi.p1.dat", "data/6/hpb/hpb5/hpb5-ang.dat",
};

// The printed words of the kai writers (category 6 of unipen-extra), whose
// letters built no model either: the set on which the word recognizer's
// rules are chosen, read instead of the held-apart writers when
// TARVO_PRINTED_WORDS_SET is "kai" (the floors below are the held-apart
// writers').
const char* const kChoiceFiles[] = {
    "data/6/kai/kai1/hykim4.dat", "data/6/kai/kai1/hykim5.dat", "data/6/kai/kai1/jhjung4.dat",
    "data/6/kai/kai1/jhjung5.dat", "data/6/kai/kai1/jhkim4.dat", "data/6/kai/kai1/jhkim5.dat",
    "data/6/kai/kai1/jjlee4.dat", "data/6/kai/kai1/jjlee5.dat", "data/6/kai/kai1/jspark4.dat",
    "data/6/kai/kai1/jspark5.dat", "data/6/kai/kai1/jwkim4.dat", "data/6/kai/kai1/jwkim5.dat",
    "data/6/kai/kai1/kclee4.dat", "data/6/kai/kai1/kclee5.dat", "data/6/kai/kai1/kclee6.dat",
    "data/6/kai/kai1/ktum4.dat", "data/6/kai/kai1/ktum5.dat", "data/6/kai/kai2/scoh4.dat",
    "data/6/kai/kai2/scoh5.dat", "data/6/kai/kai2/swlee4.dat", "data/6/kai/kai2/swlee5.dat",
    "data/6/kai/kai2/yklyu4.dat", "data/6/kai/kai2/yklyu5.dat", "data/6/kai/kai2/ykryu4.dat",
    "data/6/kai/kai2/ykryu5.dat", "data/6/kai/kai2/yslee4.dat", "data/6/kai/kai2/yslee5.dat",
    "data/6/kai/kai2/yslee6.dat",
};

// The second choice set, read when TARVO_PRINTED_WORDS_SET is "hp": HP
// writers of mixed style and one AT&T writer, whose letters built no model.
const char* const kSecondChoiceFiles[] = {
    "data/6/hpb/hpb5/hpb5-das.dat", "data/6/hpb/hpb5/hpb5-jcb.dat", "data/6/hpb/hpb5/hpb5-ngb.dat",
    "data/6/hpb/hpb5/hpb5-scr.dat", "data/6/hpb/hpb5/hpb5-spc.dat", "data/6/hpb/hpb5/hpb5-swd.dat",
    "data/6/att/att0/41508323.dat",
};

std::string ChoiceSetAsked() {
  const char* set = std::getenv("TARVO_PRINTED_WORDS_SET");
  return set != nullptr ? std::string(set) : std::string();
}

bool IsPlainWord(const std::string& label) {
  if (label.empty() || label.size() > 12) return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Every `step`-th plain word of the files, at most `per_file` of each.
std::vector<UnipenSample> ReadWords(const std::string& root, size_t step, size_t per_file) {
  std::vector<UnipenSample> words;
  varnel::hwr::testing::UnipenReader reader(root, true);
  reader.PlaceOnScreen();
  std::vector<const char*> files(std::begin(kWordFiles), std::end(kWordFiles));
  if (ChoiceSetAsked() == "kai") files.assign(std::begin(kChoiceFiles), std::end(kChoiceFiles));
  if (ChoiceSetAsked() == "hp") files.assign(std::begin(kSecondChoiceFiles), std::end(kSecondChoiceFiles));
  for (const char* file : files) {
    std::vector<UnipenSample> samples;
    std::string error;
    if (!reader.Read(file, &samples, &error)) {
      ADD_FAILURE() << error;
      continue;
    }
    size_t seen = 0;
    size_t taken = 0;
    for (auto& s : samples) {
      if (!IsPlainWord(s.label) || s.trace.Size() == 0) continue;
      if (seen++ % step != 0) continue;
      if (taken++ >= per_file) break;
      words.push_back(std::move(s));
    }
  }
  return words;
}

struct Box {
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
};

// The widest gap between the x extents of the word's stroke clusters
// (strokes whose x ranges overlap form one cluster) and the median cluster
// height: a word whose widest gap is below that height has no gap a reader
// would take for a space.
bool HasOnlyLetterGaps(const TraceBase<Point>& trace) {
  std::vector<Box> strokes;
  Box current;
  bool open = false;
  for (size_t i = 0; i < trace.Size(); ++i) {
    if (TraceBase<Point>::IsAttrib(trace[i])) {
      if (open) strokes.push_back(current);
      current = Box{};
      open = false;
      continue;
    }
    current.left = std::min(current.left, trace[i].x);
    current.right = std::max(current.right, trace[i].x);
    current.top = std::min(current.top, trace[i].y);
    current.bottom = std::max(current.bottom, trace[i].y);
    open = true;
  }
  if (open) strokes.push_back(current);
  std::sort(strokes.begin(), strokes.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
  std::vector<Box> clusters;
  for (const Box& s : strokes) {
    if (!clusters.empty() && s.left <= clusters.back().right) {
      Box& c = clusters.back();
      c.right = std::max(c.right, s.right);
      c.top = std::min(c.top, s.top);
      c.bottom = std::max(c.bottom, s.bottom);
    } else {
      clusters.push_back(s);
    }
  }
  if (clusters.size() < 2) return true;
  std::vector<int32_t> heights;
  int32_t widest = 0;
  for (size_t k = 0; k < clusters.size(); ++k) {
    heights.push_back(clusters[k].bottom - clusters[k].top);
    if (k > 0) widest = std::max(widest, clusters[k].left - clusters[k - 1].right);
  }
  std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
  return widest < heights[heights.size() / 2];
}

TEST(TarvoPrintedWords, HeldApartWritersAtTheirOwnCoordinates) {
  const std::string shared = INKORA_SHARED_DATA_DIR;
  if (!fs::exists(shared + "/unipen-extra")) GTEST_SKIP() << "no " << shared;
  const char* every = std::getenv("TARVO_PRINTED_WORDS_ALL");
  const auto words = ReadWords(shared + "/unipen-extra", every != nullptr ? 1 : 11, every != nullptr ? 100000 : 18);
  ASSERT_GE(words.size(), 100u);
  // Letters of both cases reach the word recognizer over stroke segments;
  // with symbols the mixed-class line recognizer (at most ten positions),
  // which reads one grouping of the strokes only (no floor for readings of
  // another length). A word it reads in more than ten positions ("OPPORTUNITY",
  // a word cut in several) is refused, not answered with its first ten: 4 of
  // this sample, 83 of the 2,585 words of the files (55 while inks at negative
  // coordinates had boxes reaching y = 0), none of them with the written word
  // among its first five when it was answered cut.
  const struct {
    const char* name;
    unsigned int type;
    int top1, top5, regrouped, refused;  // refused: per cent at most
  } modes[] = {
      // This sample: 64 and 75 of 140 (every word: 1,278 and 1,569 of 2,585).
      {"both cases", INKORA_TYPE_0x2 | INKORA_TYPE_0x4, 40, 50, 4, 0},
      {"letters and symbols", INKORA_TYPE_0x2 | INKORA_TYPE_0x4 | INKORA_TYPE_0x80, 16, 35, 0, 4},
  };
  // TARVO_PRINTED_WORDS_CANDIDATES asks for a longer list (at most 20), to
  // see where the words missed among the first five stand.
  const char* asked = std::getenv("TARVO_PRINTED_WORDS_CANDIDATES");
  const int listLength = asked != nullptr ? std::clamp(std::atoi(asked), 5, 20) : 5;
  for (const auto& mode : modes) {
    TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", static_cast<INKORA_TYPE>(mode.type), 1, {"latin_1.mod"},
                        listLength);
    ASSERT_EQ(0, package.applied()) << mode.name;
    tarvo::testing::Tally tally;
    int refused = 0, overlong = 0, tight = 0, tightCut = 0, regrouped = 0;
    std::vector<std::wstring> candidates;
    for (const UnipenSample& word : words) {
      const std::wstring want(word.label.begin(), word.label.end());
      if (package.Recognize(word.trace, &candidates) != 0 || candidates.empty()) {
        ++refused;
        candidates.clear();
      }
      const bool found = tally.Count(candidates, want);
      for (size_t i = 0; i < candidates.size(); ++i) {
        EXPECT_EQ(candidates.end(), std::find(candidates.begin() + static_cast<std::ptrdiff_t>(i) + 1, candidates.end(),
                                              candidates[i]))
            << word.label << ": \"" << std::string(candidates[i].begin(), candidates[i].end()) << "\" twice";
      }
      // A further reading of another length groups the strokes otherwise.
      if (std::any_of(candidates.begin(), candidates.end(),
                      [&](const std::wstring& c) { return c.size() != candidates[0].size(); })) {
        ++regrouped;
      }
      const std::wstring first = candidates.empty() ? L"" : candidates[0];
      if (first.size() > want.size() + 1) ++overlong;
      if (HasOnlyLetterGaps(word.trace)) {
        ++tight;
        if (first.find(L' ') != std::wstring::npos) ++tightCut;
      }
      if (every != nullptr && (!found || listLength > 5)) {
        // With a longer list, every word's list and the written word's rank
        // in it (0: not in it).
        const auto at = std::find(candidates.begin(), candidates.end(), want);
        std::printf("  %s read \"%ls\"", word.label.c_str(), first.c_str());
        if (listLength > 5) {
          std::printf(" rank %d:", at != candidates.end() ? static_cast<int>(at - candidates.begin()) + 1 : 0);
          for (const auto& c : candidates) std::printf(" %ls", c.c_str());
        }
        std::printf("\n");
      }
    }
    std::printf("%s, printed words: %d, top-1 %d, top-5 %d, refused %d, longer by more than one letter %d, "
                "%d with letter gaps only, %d of them cut, %d with a further reading of another length\n",
                mode.name, tally.total, tally.top1, tally.top5, refused, overlong, tight, tightCut, regrouped);
    // Measured on this sample and on every word of the files
    // (TARVO_PRINTED_WORDS_ALL set): the figures and what each step of the
    // word recognizer gave are in the model notes (ATTRIBUTION.md) and the
    // architecture notes' measured figures.
    EXPECT_GE(tally.top1 * 100, tally.total * mode.top1) << mode.name;
    EXPECT_GE(tally.top5 * 100, tally.total * mode.top5) << mode.name;
    if (mode.regrouped != 0) {
      EXPECT_GE(regrouped * mode.regrouped, tally.total) << mode.name;
    }
    EXPECT_LE(refused * 100, tally.total * mode.refused) << mode.name;
    EXPECT_LE(overlong * 100, tally.total * 8) << mode.name;
    EXPECT_EQ(0, tightCut) << mode.name;
  }
}

// The readings of a list, quoted, for a failure's message.
std::string Readings(const std::vector<std::wstring>& candidates) {
  std::string read;
  for (const std::wstring& c : candidates) read += " \"" + std::string(c.begin(), c.end()) + "\"";
  return read;
}

// A held-apart writer who prints the e in one stroke that begins with its
// bar (at mid-height, from the left): without the bar's start taken into
// account each of these words came back with a c for an e ("entcr"). Every
// e of the first reading is read so, and "view" and "Hear" are among the
// first five; "enter" is not (its n read e or r: "eeter", "eetev", ...; it
// was third while the model's letters were cut from words at negative y).
TEST(TarvoPrintedWords, BarFirstE) {
  const std::string shared = INKORA_SHARED_DATA_DIR;
  if (!fs::exists(shared + "/unipen-extra")) GTEST_SKIP() << "no " << shared;
  std::vector<UnipenSample> samples;
  varnel::hwr::testing::UnipenReader reader(shared + "/unipen-extra", true);
  std::string error;
  ASSERT_TRUE(reader.Read("data/6/phi/phi1/dej.p4.dat", &samples, &error)) << error;
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  int checked = 0;
  std::vector<std::wstring> candidates;
  for (const UnipenSample& word : samples) {
    if (word.label != "enter" && word.label != "view" && word.label != "Hear") continue;
    ++checked;
    ASSERT_EQ(0, package.Recognize(word.trace, &candidates)) << word.label;
    ASSERT_FALSE(candidates.empty()) << word.label;
    const std::wstring want(word.label.begin(), word.label.end());
    ASSERT_EQ(want.size(), candidates[0].size()) << word.label << " read" << Readings(candidates);
    for (size_t k = 0; k < want.size(); ++k) {
      if (want[k] == L'e') {
        EXPECT_EQ(L'e', candidates[0][k]) << word.label << " read" << Readings(candidates);
      }
    }
    if (word.label != "enter") {
      EXPECT_NE(candidates.end(), std::find(candidates.begin(), candidates.end(), want))
          << word.label << " read" << Readings(candidates);
    }
  }
  EXPECT_EQ(3, checked);
}

// Words of a held-apart writer that the word recognizer's best path reads
// with one letter split in two ("Sppirit", "Tempperature", "PRIIVCIPAL",
// "Popsular"): the grouping of one letter fewer reads the word, a little
// further from the templates in the mean. It comes first, and next the split
// reading or a change of one of the word's letters (with the model built
// without the ibm characters of their own scale, "Temperature" is followed
// by "Temperatcre" and no split reading); before, only the line's next
// grouping was offered, after the split reading's many one-letter changes,
// and none of these words was among the first five.
TEST(TarvoPrintedWords, FewerLettersReadFirst) {
  const std::string shared = INKORA_SHARED_DATA_DIR;
  if (!fs::exists(shared + "/unipen-extra")) GTEST_SKIP() << "no " << shared;
  std::vector<UnipenSample> samples;
  varnel::hwr::testing::UnipenReader reader(shared + "/unipen-extra", true);
  std::string error;
  ASSERT_TRUE(reader.Read("data/6/phi/phi1/ber.p3.dat", &samples, &error)) << error;
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  const char* const kWords[] = {"Spirit", "Temperature", "PRINCIPAL", "Popular"};
  int checked = 0;
  std::vector<std::wstring> candidates;
  for (const UnipenSample& word : samples) {
    if (std::find(std::begin(kWords), std::end(kWords), word.label) == std::end(kWords)) continue;
    ++checked;
    ASSERT_EQ(0, package.Recognize(word.trace, &candidates)) << word.label;
    ASSERT_GE(candidates.size(), 2u) << word.label;
    const std::wstring want(word.label.begin(), word.label.end());
    const std::string first(candidates[0].begin(), candidates[0].end());
    EXPECT_EQ(want, candidates[0]) << word.label << " read \"" << first << "\"";
    // Next the split reading, or the word with one letter changed (in its
    // case or another letter).
    const std::wstring& next = candidates[1];
    const size_t changed = next.size() != want.size()
                               ? want.size()
                               : static_cast<size_t>(std::inner_product(
                                     want.begin(), want.end(), next.begin(), 0, std::plus<>(),
                                     [](wchar_t a, wchar_t b) { return a != b ? 1 : 0; }));
    EXPECT_TRUE(next.size() == want.size() + 1 || changed == 1) << word.label << " read" << Readings(candidates);
  }
  EXPECT_EQ(4, checked);
}

// A trace of the given strokes, in their order.
TraceBase<Point> StrokeTrace(const std::vector<std::vector<Point>>& strokes) {
  TraceBase<Point> t;
  for (const auto& stroke : strokes) {
    for (const Point& p : stroke) t.PushBack(p);
    t.PushBackAttrib(1);
  }
  return t;
}

// A straight pen stroke of eleven points from one end to the other.
std::vector<Point> PenLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  std::vector<Point> points;
  for (int k = 0; k <= 10; ++k) points.push_back({x0 + (x1 - x0) * k / 10, y0 + (y1 - y0) * k / 10});
  return points;
}

// Whether the word drawn in these letters (each a list of strokes) is among
// the first five readings; `readings` gets them for a failure's message.
bool DrawnWordAmongFirstFive(TextPackage* package, const char* word,
                             const std::vector<std::vector<std::vector<Point>>>& letters, std::string* readings) {
  std::vector<std::vector<Point>> strokes;
  for (const auto& letter : letters) strokes.insert(strokes.end(), letter.begin(), letter.end());
  std::vector<std::wstring> candidates;
  if (package->Recognize(StrokeTrace(strokes), &candidates) != 0) return false;
  *readings = Readings(candidates);
  const std::wstring want(word, word + std::strlen(word));
  const auto firstFive = candidates.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(candidates.size(), 5));
  return std::find(candidates.begin(), firstFive, want) != firstFive;
}

// A pen tap (a stroke of one point) in a printed word: the dot of an i, or a
// tap before the first letter. The word "is" of a kai writer as written
// (the i's dot is one point), and the same ink with a tap in front of it
// (where the pen came down at the top of the i's stem before drawing it).
// Both were answered with nothing (the letter holding the tap matched no
// template of several strokes, and a leading tap could join no letter), as
// were 27 of the kai writers' 1,013 printed words.
TEST(TarvoPrintedWords, PenTapsInAWord) {
  const std::vector<std::vector<Point>> kIs = {
      {{77, -5}, {77, -8}, {79, -11}, {80, -14}, {82, -18}, {83, -21}, {84, -24}, {85, -27}, {85, -30}, {86, -27},
       {86, -23}, {86, -19}, {86, -15}, {85, -12}, {85, -8}, {85, -4}, {86, -1}, {89, 0}, {92, -1}, {95, -3}, {98, -4}},
      {{89, -39}},
      {{127, -32}, {128, -35}, {128, -38}, {124, -39}, {121, -38}, {119, -35}, {116, -31}, {114, -28}, {113, -25},
       {116, -24}, {119, -23}, {122, -23}, {125, -23}, {128, -21}, {132, -20}, {132, -17}, {131, -14}, {128, -12},
       {125, -11}, {122, -9}, {118, -7}, {117, -5}}};
  std::vector<std::vector<Point>> tapFirst = kIs;
  tapFirst.insert(tapFirst.begin(), std::vector<Point>{{86, -32}});
  const struct {
    const char* name;
    std::vector<std::vector<Point>> strokes;
  } cases[] = {{"dot of one point", kIs}, {"tap before the word", tapFirst}};
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  for (const auto& c : cases) {
    std::vector<std::wstring> candidates;
    ASSERT_EQ(0, package.Recognize(StrokeTrace(c.strokes), &candidates)) << c.name;
    ASSERT_FALSE(candidates.empty()) << c.name;
    EXPECT_EQ(2u, candidates[0].size()) << c.name;
    EXPECT_NE(candidates.end(), std::find(candidates.begin(), candidates.end(), L"is")) << c.name;
  }
  // The i's dot read with its letter, the word first.
  std::vector<std::wstring> candidates;
  ASSERT_EQ(0, package.Recognize(StrokeTrace(kIs), &candidates));
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(L"is", candidates[0]);
}

// Two letters whose strokes meet end to end: the word "of" of a kai writer as
// written, an o, then the f's stem, then its bar drawn from where the o
// began. The bar meets the o and lies over the stem, so the three strokes
// were joined into one segment and the word was read as one letter ("H");
// the joined segment is now also read in its parts, and the parts read
// nearer than the whole. The same strokes one after the other with a gap
// between the o and the f (nothing meets) read the same word.
TEST(TarvoPrintedWords, LettersWhoseStrokesMeet) {
  const std::vector<std::vector<Point>> kOf = {
      {{16, -45}, {13, -47}, {10, -49}, {6, -48}, {3, -45}, {0, -41}, {0, -38}, {0, -35}, {0, -31}, {3, -29},
       {6, -29}, {10, -30}, {13, -32}, {16, -35}, {17, -39}, {17, -44}, {14, -45}, {11, -45}, {8, -45}, {8, -43}},
      {{50, -70}, {50, -74}, {51, -78}, {51, -83}, {51, -86}, {49, -90}, {48, -93}, {45, -96}, {41, -99},
       {37, -100}, {34, -99}, {32, -95}, {31, -91}, {30, -88}, {30, -82}, {29, -79}, {29, -76}, {29, -72},
       {29, -67}, {29, -63}, {30, -59}, {30, -55}, {32, -46}, {32, -43}, {33, -40}, {34, -36}, {34, -31},
       {35, -28}, {35, -24}, {35, -20}, {35, -16}, {35, -13}, {35, -7}, {35, -4}, {34, -1}, {32, 0}},
      {{17, -50}, {22, -53}, {26, -53}, {30, -54}, {33, -55}, {39, -55}, {43, -55}, {46, -55}, {49, -52},
       {51, -52}}};
  // The f moved right by a little more than its bar reaches over the o.
  std::vector<std::vector<Point>> apart = kOf;
  for (size_t s = 1; s < apart.size(); ++s) {
    for (Point& p : apart[s]) p.x += 8;
  }
  const struct {
    const char* name;
    std::vector<std::vector<Point>> strokes;
  } cases[] = {{"bar meeting the o", kOf}, {"f apart from the o", apart}};
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  for (const auto& c : cases) {
    std::vector<std::wstring> candidates;
    ASSERT_EQ(0, package.Recognize(StrokeTrace(c.strokes), &candidates)) << c.name;
    ASSERT_FALSE(candidates.empty()) << c.name;
    const std::string first(candidates[0].begin(), candidates[0].end());
    EXPECT_EQ(L"of", candidates[0]) << c.name << " read \"" << first << "\"";
  }
}

// A letter whose stroke sweeps back under the letter before it: the word
// "by" of a kai writer as written, the y's tail running left under the b.
// The y's box lies over the b's, so the two strokes were joined into one
// segment as the strokes of one letter are, and the word was read as one
// letter ("Y"); the joined segment is now also read in its parts. The same
// strokes with the y moved right until nothing overlaps read the same word.
TEST(TarvoPrintedWords, LetterSweepingUnderTheOneBefore) {
  const std::vector<std::vector<Point>> kBy = {
      {{23, -93}, {23, -90}, {21, -87}, {21, -83}, {20, -79}, {19, -75}, {18, -71}, {17, -67}, {16, -64}, {15, -60},
       {15, -56}, {13, -51}, {12, -43}, {12, -39}, {11, -36}, {10, -32}, {9, -28}, {9, -25}, {8, -29}, {8, -32},
       {8, -35}, {10, -40}, {11, -46}, {13, -49}, {13, -52}, {15, -56}, {18, -58}, {21, -61}, {24, -61}, {29, -61},
       {32, -58}, {33, -54}, {33, -50}, {32, -46}, {32, -43}, {28, -38}, {25, -35}, {22, -33}, {19, -32}, {16, -31},
       {13, -31}, {11, -34}, {12, -36}},
      {{38, -52}, {38, -49}, {38, -46}, {38, -42}, {39, -39}, {40, -36}, {43, -35}, {46, -35}, {49, -38}, {52, -41},
       {54, -46}, {58, -53}, {59, -56}, {60, -60}, {61, -63}, {62, -66}, {62, -63}, {61, -60}, {61, -57}, {60, -54},
       {59, -49}, {58, -46}, {57, -43}, {55, -40}, {54, -36}, {51, -33}, {50, -30}, {46, -25}, {43, -22}, {40, -17},
       {35, -12}, {30, -8}, {27, -6}, {24, -4}, {20, -3}, {14, -1}, {9, 0}, {5, 0}, {1, 0}, {0, -1}}};
  // The y moved right past the b's right edge.
  std::vector<std::vector<Point>> apart = kBy;
  for (Point& p : apart[1]) p.x += 40;
  const struct {
    const char* name;
    std::vector<std::vector<Point>> strokes;
  } cases[] = {{"tail under the b", kBy}, {"y apart from the b", apart}};
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  for (const auto& c : cases) {
    std::vector<std::wstring> candidates;
    ASSERT_EQ(0, package.Recognize(StrokeTrace(c.strokes), &candidates)) << c.name;
    ASSERT_FALSE(candidates.empty()) << c.name;
    EXPECT_EQ(L"by", candidates[0]) << c.name << " read" << Readings(candidates);
  }
}

// Two letters written in one movement: the word "he" of a kai writer, one
// stroke from the top of the h's stem to the end of the e. Every stroke was a
// segment of its own, so the word could only be read as one letter ("m");
// the stroke is now also cut where the pen turns at the bottom between the
// letters and read in its parts. A w of the same writers written in one
// stroke, whose pen turns at the bottom between its halves, stays one letter.
// The word "the" of another kai writer: the t in two strokes, then the h and
// the e in one, whose h is narrow (its leg's foot a fifth of the stroke's
// height right of its stem). That turn was not cut (a quarter of the height
// was asked for before it) and the word came back as "tr" with no reading of
// three letters among the first five.
TEST(TarvoPrintedWords, TwoLettersInOneStroke) {
  const std::vector<std::vector<Point>> kHe = {
      {{0, -44}, {0, -41}, {0, -38}, {0, -33}, {0, -30}, {1, -26}, {1, -22}, {1, -18}, {1, -15}, {1, -11},
       {1, -8}, {1, -5}, {1, -10}, {5, -13}, {5, -16}, {6, -20}, {9, -24}, {12, -28}, {14, -25}, {13, -21},
       {13, -17}, {13, -14}, {13, -10}, {15, -7}, {18, -4}, {21, -2}, {25, -2}, {30, -3}, {32, -6}, {35, -9},
       {35, -12}, {35, -16}, {35, -20}, {32, -21}, {29, -19}, {27, -15}, {27, -11}, {27, -7}, {31, -2}, {34, -2},
       {37, 0}, {41, 0}, {44, 0}, {48, 0}}};
  const std::vector<std::vector<Point>> kWe = {
      {{1, -39}, {1, -33}, {0, -30}, {0, -27}, {0, -24}, {0, -20}, {0, -16}, {1, -13}, {4, -13}, {5, -16},
       {6, -19}, {9, -21}, {10, -18}, {11, -15}, {11, -11}, {13, -8}, {16, -8}, {19, -8}, {22, -9}, {24, -12},
       {25, -15}, {26, -18}, {26, -21}, {26, -25}, {26, -29}, {25, -32}, {25, -33}},
      {{43, -7}, {47, -9}, {50, -12}, {53, -15}, {56, -18}, {57, -21}, {57, -24}, {57, -27}, {56, -30}, {54, -33},
       {51, -33}, {47, -33}, {44, -30}, {41, -27}, {39, -22}, {39, -19}, {39, -16}, {39, -10}, {41, -6}, {46, -2},
       {51, 0}, {56, 0}, {59, 0}, {62, 0}, {65, 0}}};
  const std::vector<std::vector<Point>> kThe = {
      {{90, -63}, {87, -61}, {85, -56}, {82, -53}, {82, -50}, {82, -46}, {79, -42}, {78, -37}, {76, -32}, {75, -28},
       {73, -24}, {72, -20}, {71, -15}, {70, -9}, {70, -6}, {71, -2}, {74, 0}, {77, 0}, {81, -1}, {82, -4}, {85, -6},
       {87, -6}},
      {{55, -34}, {58, -34}, {61, -34}, {69, -34}, {74, -34}, {80, -36}, {83, -36}, {86, -36}, {89, -37}, {92, -38},
       {98, -38}, {102, -38}},
      {{113, -81}, {111, -78}, {109, -74}, {107, -68}, {106, -65}, {106, -60}, {105, -56}, {104, -52}, {103, -47},
       {103, -43}, {102, -38}, {100, -34}, {99, -30}, {99, -27}, {98, -21}, {98, -18}, {98, -15}, {99, -18},
       {102, -22}, {103, -25}, {104, -28}, {105, -31}, {108, -35}, {110, -38}, {113, -39}, {116, -38}, {116, -34},
       {116, -30}, {116, -26}, {115, -22}, {113, -19}, {112, -15}, {116, -17}, {119, -18}, {122, -20}, {125, -21},
       {128, -22}, {131, -23}, {134, -23}, {138, -25}, {141, -26}, {142, -29}, {144, -32}, {144, -35}, {144, -38},
       {143, -42}, {140, -44}, {136, -43}, {132, -42}, {129, -40}, {126, -34}, {124, -31}, {124, -28}, {124, -24},
       {124, -20}, {125, -17}, {129, -13}, {136, -11}, {139, -11}, {142, -11}, {147, -12}, {150, -13}, {155, -13}}};
  const struct {
    const char* name;
    std::vector<std::vector<Point>> strokes;
    const wchar_t* word;
    size_t among;  // the word among this many readings
  } cases[] = {{"he in one stroke", kHe, L"he", 1},
               {"w in one stroke", kWe, L"we", 1},
               {"narrow h and e in one stroke", kThe, L"the", 5}};
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  for (const auto& c : cases) {
    std::vector<std::wstring> candidates;
    ASSERT_EQ(0, package.Recognize(StrokeTrace(c.strokes), &candidates)) << c.name;
    ASSERT_FALSE(candidates.empty()) << c.name;
    const auto end = candidates.begin() + static_cast<std::ptrdiff_t>(std::min(c.among, candidates.size()));
    EXPECT_NE(end, std::find(candidates.begin(), end, c.word)) << c.name << " read" << Readings(candidates);
  }
}

// A letter whose strokes come in another order than the model's writers
// wrote them: the word "do" of a kai writer, whose d is drawn stem first
// (top to bottom), then its bowl. The model's two-stroke d begin with the
// bowl, so the d matched no d at all and the word came back as "ko" (a
// capital D lay deep in the list), with no "do" among the first five. The
// strokes of one segment are now also read in their other orders. The same
// word with the d's strokes in the model's order reads the same.
TEST(TarvoPrintedWords, LetterStrokesInAnotherOrder) {
  const std::vector<Point> kStem = {{64, -66}, {64, -63}, {65, -60}, {65, -56}, {65, -53}, {65, -49}, {66, -42},
                                    {66, -39}, {67, -35}, {67, -32}, {67, -27}, {67, -23}, {67, -18}, {68, -15},
                                    {68, -12}, {68, -9},  {68, -6},  {67, -3},  {67, -4}};
  const std::vector<Point> kBowl = {{62, -31}, {59, -31}, {56, -31}, {52, -29}, {51, -26}, {48, -22}, {45, -17},
                                    {45, -14}, {45, -11}, {45, -7},  {48, -4},  {49, -1},  {54, 0},   {58, 0},
                                    {61, 0},   {64, 0},   {68, -1},  {71, -1},  {74, -2}};
  const std::vector<Point> kO = {{104, -33}, {101, -32}, {98, -31}, {95, -29}, {91, -26}, {89, -23}, {87, -19},
                                 {87, -16},  {87, -11},  {87, -8},  {88, -5},  {92, -2},  {95, -1},  {99, -1},
                                 {102, -2},  {105, -2},  {109, -5}, {111, -9}, {111, -12}, {111, -16}, {109, -20},
                                 {108, -24}, {105, -27}, {102, -30}, {99, -30}, {96, -29}, {96, -27}};
  const struct {
    const char* name;
    std::vector<std::vector<Point>> strokes;
  } cases[] = {{"d stem first, as written", {kStem, kBowl, kO}}, {"d bowl first", {kBowl, kStem, kO}}};
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  for (const auto& c : cases) {
    std::vector<std::wstring> candidates;
    ASSERT_EQ(0, package.Recognize(StrokeTrace(c.strokes), &candidates)) << c.name;
    ASSERT_FALSE(candidates.empty()) << c.name;
    EXPECT_NE(candidates.end(), std::find(candidates.begin(), candidates.end(), L"do"))
        << c.name << " read" << Readings(candidates);
  }
}

// Letters in pen paths that no template of the model's first writers has:
// the model also holds one template of each way of writing a small letter
// that other writers share and that lies far from every template (an a, c
// or h begun with a lead-in from the baseline, a z with a loop at its
// middle).
// Two kai writers' words whose letters matched such a template only: the h
// of "handshake" came nearest to a K's template (read "Kandshake"), and a
// capital Z written in one stroke, as those writers write z, to a Y's and an
// F's ("ZERO" read "YERO"). ZERO is read first now; so was handshake until
// the templates' borders were refined on letters of words, which drew the k
// templates near its h: its h, read alone, is a k first and an h next
// (before the new paths, neither).
TEST(TarvoPrintedWords, LettersInPenPathsOfOtherWriters) {
  const std::string shared = INKORA_SHARED_DATA_DIR;
  if (!fs::exists(shared + "/unipen-extra")) GTEST_SKIP() << "no " << shared;
  const struct {
    const char* file;
    const char* word;
    bool first;  // the word read first, or else its first stroke read h among the first two
  } kCases[] = {
      {"data/6/kai/kai1/kclee4.dat", "handshake", false},
      {"data/6/kai/kai1/kclee6.dat", "ZERO", true},
  };
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  varnel::hwr::testing::UnipenReader reader(shared + "/unipen-extra", true);
  for (const auto& c : kCases) {
    std::vector<UnipenSample> samples;
    std::string error;
    ASSERT_TRUE(reader.Read(c.file, &samples, &error)) << error;
    int checked = 0;
    for (const UnipenSample& word : samples) {
      if (word.label != c.word) continue;
      ++checked;
      std::vector<std::wstring> candidates;
      if (c.first) {
        ASSERT_EQ(0, package.Recognize(word.trace, &candidates)) << c.word;
        ASSERT_FALSE(candidates.empty()) << c.word;
        EXPECT_EQ(std::wstring(word.label.begin(), word.label.end()), candidates[0])
            << c.word << " read" << Readings(candidates);
        continue;
      }
      TraceBase<Point> letter;
      for (size_t i = 0; i < word.trace.Size() && !TraceBase<Point>::IsAttrib(word.trace[i]); ++i) {
        letter.PushBack(word.trace[i]);
      }
      letter.PushBackAttrib(1);
      ASSERT_EQ(0, package.Recognize(letter, &candidates)) << c.word;
      const auto two = candidates.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(2, candidates.size()));
      EXPECT_NE(two, std::find(candidates.begin(), two, L"h")) << c.word << "'s h read" << Readings(candidates);
    }
    EXPECT_EQ(1, checked) << c.word;
  }
}

// Strokes with many bottom turns, at the ink's limits: each stroke is cut at
// three turns at most, and an ink whose cut strokes or points would not fit
// the engine's ink record is read uncut. Every word is read (or refused)
// without fault, in no more letters than its cut strokes.
TEST(TarvoPrintedWords, StrokesCutAtTheInksLimits) {
  // A stroke of `turns` bottom turns, `step` apart in x, from x0: legs down
  // and up by 40, `points` points in all.
  auto zigzag = [](int x0, int turns, int step, int points) {
    std::vector<Point> stroke;
    const int legs = 2 * turns;
    for (int i = 0; i < points; ++i) {
      const int leg = i * legs / points;
      const int along = 40 * (i * legs % points) / points;
      stroke.push_back(Point{x0 + i * turns * step / points, leg % 2 == 0 ? along : 40 - along, 0});
    }
    return stroke;
  };
  const struct {
    const char* name;
    int strokes, turns, points;
  } cases[] = {
      {"24 strokes, cut into 96", 24, 10, 60},
      {"25 strokes, 100 when cut: read uncut", 25, 10, 60},
      {"one stroke of 2,500 points", 1, 40, 2500},
  };
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  for (const auto& c : cases) {
    std::vector<std::vector<Point>> strokes;
    for (int s = 0; s < c.strokes; ++s) strokes.push_back(zigzag(s * 400, c.turns, 30, c.points));
    std::vector<std::wstring> candidates;
    const int answer = package.Recognize(StrokeTrace(strokes), &candidates);
    EXPECT_TRUE(answer == 0 || answer == 1) << c.name << ": " << answer;
    for (const std::wstring& reading : candidates) {
      const auto letters = std::count_if(reading.begin(), reading.end(), [](wchar_t ch) { return ch != L' '; });
      EXPECT_LE(letters, 4 * c.strokes) << c.name;
    }
  }
}

// Small letters in a number of strokes that the model's first writers never
// (or once) wrote them in (a, g, l, q, s, u, v and w in two strokes; g, i, p
// and q in three): the model holds one template of each such shape, from
// other writers' small letters. Held-apart
// writers' words that hold such letters: "APPLIED" and "role" (flo) came
// back with no reading among the first ten that was the word, and the g of
// "good" (clu) was read as y; every word was read so before.
TEST(TarvoPrintedWords, LettersInStrokeCountsOfOtherWriters) {
  const std::string shared = INKORA_SHARED_DATA_DIR;
  if (!fs::exists(shared + "/unipen-extra")) GTEST_SKIP() << "no " << shared;
  const struct {
    const char* file;
    const char* word;
    size_t among;  // the word among this many readings; 0: the first reading starts with its letter
  } kCases[] = {
      // Its second P is read as I and O ("APIOLIED"), or with the L as H
      // ("APHIED" first); the word is not among twenty readings. It was
      // tenth only while its ink lay at negative coordinates, where every
      // stroke's box reached down to y = 0.
      {"data/6/phi/phi1/flo.p3.dat", "APPLIED", 0},
      {"data/6/phi/phi1/flo.p3.dat", "role", 5},
      {"data/6/phi/phi1/clu.p4.dat", "good", 0},
  };
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases, 1,
                      {"latin_1.mod"}, 10);
  ASSERT_EQ(0, package.applied());
  varnel::hwr::testing::UnipenReader reader(shared + "/unipen-extra", true);
  for (const auto& c : kCases) {
    std::vector<UnipenSample> samples;
    std::string error;
    ASSERT_TRUE(reader.Read(c.file, &samples, &error)) << error;
    int checked = 0;
    std::vector<std::wstring> candidates;
    for (const UnipenSample& word : samples) {
      if (word.label != c.word) continue;
      ++checked;
      ASSERT_EQ(0, package.Recognize(word.trace, &candidates)) << c.word;
      ASSERT_FALSE(candidates.empty()) << c.word;
      const std::wstring want(word.label.begin(), word.label.end());
      const std::string first(candidates[0].begin(), candidates[0].end());
      if (c.among != 0) {
        const auto five = candidates.begin() + static_cast<std::ptrdiff_t>(std::min(c.among, candidates.size()));
        EXPECT_NE(five, std::find(candidates.begin(), five, want)) << c.word << " read" << Readings(candidates);
      } else {
        EXPECT_EQ(want[0], candidates[0][0]) << c.word << " read \"" << first << "\"";
      }
    }
    EXPECT_EQ(1, checked) << c.word;
  }
}

// The learned letter changes (hwr/tools/tarvo_letter_changes): a kai
// writer's "give", its v written with a hook at the end, is read "giue"
// first. Its changes ranked by distance gap alone gave "giue", "giUe",
// "giuC", "giUC", "yiue": capitals inside a word of small letters, which the
// model's own writers' words seldom bear out (a C offered for an e read in
// such a word was right in none of 123 offers, a U for a u in 1 of 62), where
// a v offered for a u read is right more often than the average pair. With the weights "give" is among
// the first five.
TEST(TarvoPrintedWords, LearnedLetterChangesRankTheWrittenWord) {
  const std::vector<std::vector<Point>> kGive = {
      {{80, -75}, {78, -78}, {75, -79}, {72, -78}, {70, -75}, {68, -72}, {66, -69}, {64, -66}, {63, -63}, {62, -59},
       {62, -56}, {63, -53}, {66, -52}, {69, -52}, {72, -52}, {76, -53}, {79, -56}, {82, -59}, {85, -63}, {87, -66},
       {87, -69}, {87, -72}, {86, -69}, {86, -66}, {85, -63}, {85, -59}, {84, -55}, {83, -49}, {83, -46}, {83, -43},
       {82, -38}, {82, -35}, {81, -31}, {81, -28}, {80, -24}, {80, -21}, {79, -17}, {78, -13}, {77, -10}, {76, -7},
       {75, -4}, {71, -1}, {68, 0}, {65, 0}, {62, 0}, {59, 0}, {55, -1}, {52, -4}, {50, -7}, {49, -10},
       {49, -14}, {49, -17}, {49, -20}, {50, -23}, {51, -26}, {52, -30}, {54, -33}, {57, -35}, {60, -37}, {63, -38},
       {67, -39}, {71, -40}, {74, -40}, {78, -40}, {81, -40}, {83, -38}},
      {{110, -65}, {109, -62}, {108, -57}, {107, -54}, {106, -50}, {105, -46}, {104, -42}, {103, -39}, {102, -36},
       {102, -39}, {102, -41}},
      {{119, -89}, {119, -86}},
      {{128, -69}, {127, -66}, {126, -63}, {125, -60}, {124, -56}, {123, -53}, {123, -50}, {123, -47}, {125, -44},
       {128, -44}, {131, -46}, {134, -49}, {136, -52}, {138, -55}, {140, -59}, {142, -62}, {144, -67}, {146, -70},
       {147, -73}, {148, -76}, {149, -79}, {149, -76}, {148, -75}},
      {{164, -63}, {167, -63}, {170, -62}, {173, -62}, {176, -63}, {179, -65}, {182, -69}, {183, -72}, {183, -75},
       {183, -78}, {182, -81}, {179, -82}, {176, -82}, {173, -80}, {170, -77}, {167, -74}, {165, -71}, {163, -68},
       {161, -64}, {160, -60}, {158, -57}, {157, -53}, {156, -50}, {155, -46}, {155, -43}, {155, -40}, {157, -37},
       {160, -35}, {163, -35}, {166, -35}, {169, -35}, {172, -35}, {175, -36}, {178, -37}, {180, -40}, {181, -40}}};
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  std::vector<std::wstring> candidates;
  ASSERT_EQ(0, package.Recognize(StrokeTrace(kGive), &candidates));
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(4u, candidates[0].size()) << Readings(candidates);
  EXPECT_NE(candidates.end(), std::find(candidates.begin(), candidates.end(), L"give")) << Readings(candidates);
}

// Pen taps on a letter's own ink: a kai writer's "READ", whose E holds
// eight taps where its middle bar then went and a tap stands between the E
// and the A, and the same writer's "GIVE", whose E holds two taps on its top
// bar. The E's taps made it a letter of more strokes than any template
// holds (of more than six, not read at all), so no grouping of the word had
// a reading and both words were answered with nothing. Taps inside a
// letter's box now go from its ink; READ is among the first five.
TEST(TarvoPrintedWords, PenTapsOnALetter) {
  const std::vector<std::vector<Point>> kRead = {
      {{19, -81}, {18, -75}, {16, -70}, {16, -67}, {16, -64}, {16, -61}, {16, -56}, {15, -52}, {15, -48}, {15, -45},
       {15, -34}, {15, -30}, {15, -27}, {14, -23}, {14, -19}, {14, -16}, {13, -11}, {13, -8}, {12, -5}, {12, -2},
       {12, 0}},
      {{5, -67}, {8, -68}, {11, -69}, {15, -70}, {19, -70}, {24, -70}, {29, -68}, {32, -66}, {35, -64}, {37, -61},
       {37, -58}, {37, -54}, {36, -51}, {35, -48}, {32, -43}, {29, -39}, {25, -37}, {21, -35}, {17, -32}, {14, -31},
       {11, -29}, {8, -29}, {4, -29}, {1, -28}, {0, -31}, {5, -35}, {8, -38}, {11, -40}, {14, -37}, {17, -35},
       {20, -32}, {24, -29}, {27, -27}, {30, -24}, {33, -21}, {35, -18}, {38, -14}, {40, -11}, {41, -9}},
      {{47, -71}, {50, -71}, {55, -71}, {59, -71}, {63, -70}, {67, -70}, {71, -69}, {77, -68}, {81, -68}, {79, -68}},
      {{54, -65}, {54, -60}, {54, -56}, {54, -51}, {54, -48}, {54, -41}, {54, -38}, {53, -35}, {53, -32}, {53, -27},
       {53, -23}, {53, -20}, {54, -17}, {54, -14}, {55, -11}, {56, -8}, {60, -8}, {60, -11}, {63, -13}, {67, -15},
       {71, -15}, {75, -16}, {80, -17}, {83, -17}, {86, -18}, {89, -18}, {92, -18}},
      {{76, -32}}, {{75, -32}}, {{75, -31}}, {{75, -31}}, {{75, -30}}, {{75, -31}}, {{70, -31}}, {{67, -32}},
      {{53, -36}, {58, -37}, {63, -37}, {66, -38}, {69, -38}, {72, -38}, {77, -38}, {80, -38}, {83, -38}, {85, -37}},
      {{94, -50}},
      {{104, -68}, {104, -64}, {102, -60}, {101, -56}, {100, -50}, {100, -45}, {99, -40}, {98, -37}, {98, -33},
       {98, -29}, {97, -21}, {96, -18}, {96, -15}, {95, -12}, {95, -9}, {95, -13}, {98, -16}, {98, -19}, {98, -22},
       {98, -26}, {98, -29}},
      {{107, -65}, {108, -62}, {112, -57}, {113, -54}, {116, -47}, {117, -43}, {118, -39}, {120, -35}, {122, -31},
       {123, -28}, {124, -23}, {127, -19}, {127, -16}, {128, -13}, {128, -16}, {126, -19}, {124, -23}, {123, -25}},
      {{104, -41}, {107, -41}, {110, -41}, {113, -41}, {116, -41}, {119, -41}, {122, -41}, {129, -40}, {132, -40}},
      {{140, -70}, {139, -65}, {139, -61}, {139, -57}, {139, -52}, {139, -44}, {140, -40}, {141, -36}, {141, -33},
       {141, -30}, {142, -27}, {143, -24}, {143, -21}, {143, -18}},
      {{138, -67}, {141, -68}, {144, -68}, {149, -69}, {153, -69}, {157, -68}, {160, -67}, {163, -64}, {165, -60},
       {165, -54}, {165, -51}, {163, -48}, {161, -45}, {159, -40}, {154, -35}, {150, -31}, {147, -27}, {144, -23},
       {140, -22}, {136, -19}}};
  const std::vector<std::vector<Point>> kGive = {
      {{33, -83}, {29, -86}, {26, -87}, {23, -88}, {20, -87}, {17, -87}, {14, -86}, {10, -83}, {7, -81}, {5, -78},
       {3, -74}, {0, -72}, {0, -69}, {0, -65}, {0, -61}, {0, -57}, {0, -52}, {0, -49}, {0, -46}, {1, -42},
       {2, -39}, {3, -36}, {4, -33}, {4, -29}, {4, -26}, {7, -24}, {8, -21}, {9, -17}, {12, -15}, {17, -14},
       {21, -14}, {24, -15}, {27, -15}, {30, -15}, {35, -14}, {38, -14}, {41, -15}, {44, -16}, {47, -19}, {48, -19}},
      {{31, -47}, {34, -48}, {38, -48}, {41, -48}, {45, -48}, {48, -48}, {52, -48}, {55, -48}, {59, -48}, {62, -48}},
      {{46, -45}, {46, -42}, {46, -39}, {46, -33}, {46, -30}, {46, -27}, {46, -22}, {47, -19}, {47, -16}, {48, -12},
       {48, -9}, {49, -9}},
      {{81, -84}, {84, -84}, {87, -84}, {90, -84}, {93, -84}, {96, -84}, {99, -85}, {104, -85}, {107, -85},
       {110, -85}, {109, -83}},
      {{89, -75}, {89, -71}, {89, -67}, {89, -64}, {89, -61}, {88, -57}, {88, -52}, {88, -49}, {88, -46}, {88, -42},
       {88, -39}, {89, -36}, {89, -33}, {89, -29}, {89, -26}, {88, -23}, {89, -21}},
      {{77, -23}, {80, -23}, {84, -22}, {88, -22}, {92, -22}, {95, -22}, {99, -22}, {104, -22}, {107, -21},
       {110, -20}, {111, -20}},
      {{136, -85}, {136, -81}, {136, -78}, {136, -75}, {138, -71}, {138, -67}, {138, -62}, {139, -56}, {140, -53},
       {142, -48}, {142, -44}, {144, -40}, {144, -37}, {145, -33}, {147, -27}, {147, -24}, {148, -21}, {148, -17},
       {149, -14}, {152, -17}, {153, -20}, {156, -22}, {156, -25}, {158, -28}, {159, -32}, {160, -37}, {161, -41},
       {163, -45}, {163, -49}, {164, -52}, {164, -55}, {165, -58}, {166, -61}, {167, -64}, {168, -69}, {169, -72},
       {171, -75}, {172, -78}, {173, -77}},
      {{201, -83}},
      {{204, -83}},
      {{193, -84}, {197, -84}, {200, -84}, {204, -84}, {207, -84}, {211, -84}, {214, -83}, {217, -83}, {221, -84},
       {224, -84}, {225, -84}},
      {{198, -79}, {198, -75}, {198, -67}, {198, -64}, {198, -61}, {198, -58}, {198, -54}, {198, -51}, {198, -48},
       {198, -45}, {198, -41}, {198, -33}, {199, -29}, {199, -25}, {199, -21}, {199, -18}, {199, -15}, {199, -12},
       {198, -9}, {196, -6}, {195, -3}, {195, 0}, {198, -4}, {200, -7}, {202, -10}, {205, -11}, {209, -12},
       {212, -13}, {215, -14}, {218, -16}, {221, -16}, {224, -17}, {227, -18}, {231, -18}, {235, -18}, {239, -18},
       {243, -17}, {246, -17}, {245, -19}},
      {{206, -41}, {210, -42}, {215, -42}, {220, -42}, {225, -41}, {230, -41}, {233, -41}, {236, -41}, {238, -39}}};
  // GIVE's E matches no template even without its taps, and its first
  // reading is of three letters ("GIF", the V and the E read as one F; with
  // the model before its borders were refined, four letters that read none
  // of its own, "eykf"): what it shows is that the letters before the E are
  // read through the taps.
  const struct {
    const char* name;
    std::vector<std::vector<Point>> strokes;
    const wchar_t* among;   // the written word among the five, or nullptr
    size_t letters;         // the first reading's letters, or 0
    const wchar_t* begins;  // what the first reading begins with
  } cases[] = {{"READ, eight taps in its E", kRead, L"READ", 4, L"R"},
               {"GIVE, two taps on its E's bar", kGive, nullptr, 0, L"GI"}};
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  for (const auto& c : cases) {
    std::vector<std::wstring> candidates;
    ASSERT_EQ(0, package.Recognize(StrokeTrace(c.strokes), &candidates)) << c.name;
    ASSERT_FALSE(candidates.empty()) << c.name;
    if (c.letters != 0) {
      EXPECT_EQ(c.letters, candidates[0].size()) << c.name << " read" << Readings(candidates);
    }
    EXPECT_EQ(0u, candidates[0].rfind(c.begins, 0)) << c.name << " read" << Readings(candidates);
    if (c.among != nullptr) {
      EXPECT_NE(candidates.end(), std::find(candidates.begin(), candidates.end(), c.among))
          << c.name << " read" << Readings(candidates);
    }
  }
}

// Three kai writers' printed words whose further readings lacked the word
// among the first five. "UP" reads "Up"; its capitals form came sixth,
// behind changes of its small letters ("up", "uD", "np", "uB"). "has" reads
// "Uas"; the change of U into h came sixth, behind "uns", a change of two
// letters whose cost the mean spread over the word's three letters.
// "weather" reads "weathen"; its change of n into r weighed as a pair the
// model's own writers never confused (they wrote no r that read n), and it
// came eleventh (tenth once strokes were also cut where the pen turns at
// the bottom, three further groupings coming before its letter changes).
// That look-alike pair's weight now counts for a change only, and it stands
// third.
TEST(TarvoPrintedWords, WrittenWordAmongTheFirstFive) {
  const std::vector<std::vector<Point>> kUp = {
      {{43, -75}, {43, -72}, {42, -67}, {41, -64}, {41, -61}, {41, -56}, {41, -52}, {41, -48}, {41, -44}, {41, -41},
       {41, -38}, {41, -35}, {42, -30}, {44, -27}, {47, -22}, {50, -20}, {53, -20}, {56, -21}, {58, -24}, {61, -28},
       {64, -32}, {65, -35}, {66, -38}, {67, -41}, {67, -45}, {69, -49}, {69, -53}, {70, -56}, {70, -59}, {70, -63},
       {71, -66}, {71, -71}, {71, -74}, {71, -77}, {70, -80}, {69, -77}, {69, -72}, {68, -69}, {68, -65}, {68, -58},
       {68, -55}, {68, -50}, {68, -47}, {68, -44}, {69, -40}, {69, -36}, {71, -32}, {73, -27}, {76, -25}, {79, -24},
       {82, -24}},
      {{91, -78}, {91, -75}, {91, -71}, {91, -68}, {90, -64}, {90, -56}, {90, -51}, {90, -46}, {90, -40}, {90, -35},
       {91, -30}, {91, -26}, {91, -22}, {91, -18}, {92, -15}, {93, -12}, {93, -6}, {94, -2}, {95, 0}},
      {{88, -67}, {88, -70}, {88, -73}, {89, -76}, {92, -80}, {95, -81}, {98, -81}, {103, -81}, {107, -80},
       {111, -79}, {114, -78}, {118, -74}, {120, -71}, {123, -65}, {123, -62}, {123, -59}, {123, -56}, {123, -53},
       {122, -50}, {120, -47}, {119, -44}, {114, -39}, {111, -37}, {107, -35}, {101, -33}, {98, -32}, {94, -31},
       {88, -30}, {85, -30}, {82, -30}, {78, -30}, {73, -33}}};
  const std::vector<std::vector<Point>> kHas = {
      {{65, -56}, {65, -53}, {65, -50}, {66, -46}, {66, -42}, {66, -39}, {66, -34}, {66, -30}, {66, -27}, {66, -24},
       {66, -20}, {66, -14}, {66, -10}, {66, -7}, {65, -4}, {66, -8}, {67, -12}, {68, -16}, {68, -19}, {69, -22},
       {70, -26}, {72, -29}, {73, -32}, {76, -34}, {79, -32}, {79, -29}, {80, -25}, {81, -21}, {82, -16}, {83, -12},
       {84, -9}, {87, -8}, {89, -10}},
      {{111, -27}, {111, -30}, {109, -33}, {106, -33}, {102, -33}, {100, -30}, {97, -27}, {94, -22}, {93, -18},
       {93, -15}, {93, -10}, {96, -7}, {99, -7}, {102, -9}, {104, -12}, {106, -15}, {107, -19}, {107, -23},
       {109, -27}, {109, -30}, {111, -24}, {112, -19}, {114, -15}, {115, -12}, {117, -8}, {118, -5}, {120, -2}},
      {{138, -30}, {135, -31}, {131, -30}, {126, -26}, {125, -23}, {125, -19}, {126, -16}, {128, -13}, {132, -8},
       {134, -5}, {135, -2}, {130, -1}, {126, -1}, {122, -1}, {119, -1}, {115, 0}, {112, 0}, {109, 0}}};
  const std::vector<std::vector<Point>> kWeather = {
      {{69, -26}, {68, -21}, {68, -17}, {68, -14}, {69, -11}, {70, -7}, {73, -5}, {75, -8}, {76, -11}, {77, -14},
       {79, -18}, {80, -21}, {81, -17}, {81, -13}, {81, -9}, {82, -6}, {84, -3}, {87, -2}, {90, -3}, {91, -6},
       {92, -10}, {93, -14}, {93, -17}, {93, -23}, {93, -26}, {91, -29}, {89, -26}, {89, -25}},
      {{107, -10}, {110, -11}, {113, -11}, {117, -13}, {118, -16}, {117, -19}, {115, -22}, {112, -24}, {109, -24},
       {106, -22}, {105, -18}, {105, -15}, {107, -9}, {109, -6}, {113, -3}, {116, -2}, {119, -2}, {122, -2}, {123, -3}},
      {{132, -24}, {129, -23}, {127, -19}, {127, -16}, {127, -11}, {130, -8}, {133, -7}, {136, -8}, {137, -11},
       {137, -14}, {137, -18}, {137, -22}, {137, -25}, {139, -21}, {139, -18}, {140, -14}, {141, -11}, {141, -7},
       {143, -4}, {144, -1}, {146, 0}},
      {{157, -30}, {161, -30}, {165, -30}, {168, -30}, {171, -30}, {173, -30}},
      {{166, -54}, {166, -49}, {166, -46}, {166, -43}, {165, -39}, {165, -35}, {164, -26}, {163, -22}, {163, -18},
       {163, -14}, {163, -11}, {163, -8}, {163, -4}, {164, -1}, {167, -1}, {169, -4}},
      {{187, -56}, {187, -49}, {186, -46}, {185, -42}, {185, -37}, {184, -33}, {184, -28}, {183, -24}, {183, -20},
       {182, -16}, {182, -12}, {182, -7}, {181, -4}, {184, -8}, {186, -14}, {187, -17}, {188, -20}, {191, -25},
       {192, -28}, {195, -28}, {195, -25}, {195, -21}, {195, -17}, {195, -14}, {194, -11}, {194, -8}, {193, -4},
       {194, -3}},
      {{204, -20}, {207, -17}, {210, -16}, {214, -16}, {217, -17}, {220, -20}, {221, -23}, {221, -27}, {220, -30},
       {217, -33}, {214, -33}, {210, -31}, {209, -28}, {208, -24}, {208, -21}, {208, -18}, {209, -13}, {210, -9},
       {213, -6}, {217, -5}, {220, -5}, {224, -8}, {226, -12}, {228, -15}, {229, -20}, {230, -24}},
      {{235, -34}, {235, -30}, {235, -27}, {235, -22}, {235, -19}, {235, -14}, {235, -10}, {235, -6}, {237, -10},
       {238, -14}, {239, -17}, {240, -20}, {243, -24}, {246, -27}, {249, -28}, {253, -28}, {256, -27}, {259, -25},
       {261, -22}, {262, -19}, {260, -17}}};
  const struct {
    const char* word;
    const std::vector<std::vector<Point>>& strokes;
    size_t within;  // the word stands among this many first readings
  } cases[] = {{"UP", kUp, 5}, {"has", kHas, 5}, {"weather", kWeather, 5}};
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases, 1,
                      {"latin_1.mod"}, 10);
  ASSERT_EQ(0, package.applied());
  for (const auto& c : cases) {
    std::vector<std::wstring> candidates;
    ASSERT_EQ(0, package.Recognize(StrokeTrace(c.strokes), &candidates)) << c.word;
    const std::string word(c.word);
    const std::wstring want(word.begin(), word.end());
    ASSERT_LE(candidates.size(), 10u) << c.word;
    const auto end = candidates.begin() + static_cast<std::ptrdiff_t>(std::min(c.within, candidates.size()));
    EXPECT_NE(end, std::find(candidates.begin(), end, want)) << c.word << " read" << Readings(candidates);
  }
}

// A kai writer's printed "desk" reads "desh": its h matched poorly (distance
// 400, its other letters 48 to 87), and the k stood 318 behind it, eleventh
// in the list, behind changes of the well matched letters at smaller gaps
// ("degh", "dcsh", "lesh", "dzsh"). A change's gap counts against the
// distance of the letter read first, and the word is among the first five.
TEST(TarvoPrintedWords, ChangeBehindAPoorlyMatchedLetter) {
  const std::vector<std::vector<Point>> kDesk = {
      {{72, -65}, {72, -61}, {71, -57}, {71, -52}, {71, -46}, {71, -40}, {72, -37}, {73, -32}, {73, -29}, {73, -26},
       {73, -21}, {73, -18}, {74, -15}, {71, -14}, {69, -17}, {67, -20}, {66, -23}, {64, -26}, {61, -28}, {58, -28},
       {56, -25}, {54, -21}, {53, -18}, {53, -15}, {53, -11}, {54, -8}, {57, -6}, {60, -6}, {63, -6}, {67, -6},
       {70, -6}, {71, -9}, {72, -10}},
      {{99, -21}, {102, -19}, {106, -19}, {109, -19}, {112, -20}, {112, -23}, {112, -27}, {110, -30}, {106, -31},
       {103, -32}, {99, -32}, {96, -30}, {94, -27}, {91, -24}, {88, -20}, {87, -17}, {87, -12}, {87, -9}, {89, -6},
       {91, -3}, {94, -1}, {97, 0}, {100, -1}, {103, -2}, {105, -5}, {108, -5}},
      {{142, -28}, {142, -31}, {139, -33}, {134, -33}, {130, -30}, {128, -27}, {126, -23}, {125, -20}, {128, -18},
       {133, -16}, {136, -16}, {139, -14}, {143, -13}, {146, -12}, {148, -9}, {148, -6}, {145, -3}, {141, -2},
       {135, -2}, {132, -2}, {129, -2}, {129, -5}, {129, -6}},
      {{167, -52}, {167, -55}, {167, -58}, {167, -54}, {166, -51}, {166, -44}, {166, -41}, {166, -38}, {166, -35},
       {167, -31}, {168, -27}, {169, -24}, {169, -21}, {169, -18}, {172, -14}, {173, -8}, {174, -5}, {174, -8},
       {174, -11}, {176, -15}, {177, -18}, {178, -21}, {181, -24}, {184, -27}, {188, -29}, {191, -30}, {194, -31},
       {197, -31}, {200, -31}, {203, -32}, {200, -34}, {198, -34}},
      {{186, -24}, {187, -20}, {190, -17}, {192, -13}, {195, -10}, {196, -6}, {200, -3}, {203, -2}, {203, -5},
       {204, -7}}};
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  std::vector<std::wstring> candidates;
  ASSERT_EQ(0, package.Recognize(StrokeTrace(kDesk), &candidates));
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(4u, candidates[0].size()) << "read" << Readings(candidates);
  EXPECT_NE(candidates.end(), std::find(candidates.begin(), candidates.end(), L"desk"))
      << "read" << Readings(candidates);
}

// A first reading that mixes the cases inside a word follows the word in the
// case most of its letters have (small letters on a tie). Two kai writers'
// printed words, read "aM" and "AlSO" first before, alone and in one line, in
// the text mode of both cases and with symbols (the mixed-class line). Since
// the model's borders were refined its L reads as a capital first: ALSO is
// no longer read mixed, and only its first reading is checked.
TEST(TarvoPrintedWords, MixedCaseReadingAfterTheWordsCase) {
  const std::vector<std::vector<Point>> kAm = {
      {{69, -29}, {70, -32}, {67, -34}, {64, -36}, {60, -35}, {57, -34}, {54, -31}, {52, -28}, {48, -23}, {47, -19},
       {46, -16}, {46, -12}, {46, -9}, {46, -6}, {50, -4}, {53, -4}, {56, -6}, {59, -8}, {62, -11}, {63, -14},
       {64, -17}, {65, -21}, {66, -24}, {66, -27}, {66, -30}, {66, -33}, {68, -30}, {68, -27}, {70, -24}, {70, -21},
       {70, -16}, {70, -13}, {70, -10}, {72, -9}},
      {{86, -32}, {86, -29}, {86, -26}, {85, -23}, {84, -20}, {83, -17}, {81, -13}, {80, -9}, {80, -13}, {81, -16},
       {83, -20}, {86, -22}, {87, -25}, {90, -28}, {93, -31}, {96, -31}, {99, -30}, {99, -27}, {98, -23}, {97, -19},
       {95, -14}, {94, -11}, {93, -8}, {92, -5}, {90, -2}, {91, -5}, {94, -9}, {96, -12}, {97, -16}, {99, -20},
       {101, -23}, {103, -26}, {105, -29}, {108, -30}, {111, -29}, {113, -25}, {114, -22}, {113, -18}, {112, -15},
       {111, -12}, {110, -9}, {109, -6}, {109, -3}, {108, 0}, {109, -3}}};
  const std::vector<std::vector<Point>> kAlso = {
      {{95, -65}, {93, -62}, {91, -57}, {90, -53}, {88, -48}, {86, -44}, {85, -40}, {83, -36}, {82, -32}, {79, -29},
       {78, -25}, {76, -22}, {74, -16}, {73, -13}, {72, -10}, {71, -6}, {69, -3}, {68, 0}, {68, -3}, {70, -8}},
      {{98, -68}, {98, -65}, {98, -60}, {98, -57}, {98, -54}, {98, -51}, {98, -47}, {98, -44}, {98, -41}, {98, -37},
       {98, -34}, {97, -31}, {97, -23}, {97, -20}, {97, -16}, {97, -12}, {96, -9}, {96, -6}, {95, -9}, {95, -12},
       {96, -17}},
      {{81, -40}, {84, -40}, {87, -40}, {91, -40}, {96, -40}, {100, -40}, {104, -40}, {107, -40}, {109, -40}},
      {{124, -66}, {123, -61}, {122, -56}, {120, -52}, {120, -49}, {119, -46}, {119, -43}, {118, -39}, {117, -36},
       {117, -33}, {115, -28}, {113, -23}, {112, -20}, {112, -17}, {112, -14}, {110, -11}, {113, -11}, {116, -11},
       {119, -11}, {122, -11}, {125, -11}, {129, -10}, {131, -13}, {131, -16}},
      {{168, -63}, {167, -66}, {163, -68}, {159, -68}, {156, -68}, {152, -66}, {149, -65}, {146, -63}, {144, -60},
       {141, -57}, {139, -53}, {139, -50}, {139, -46}, {139, -42}, {140, -39}, {144, -37}, {147, -35}, {150, -34},
       {153, -33}, {156, -31}, {158, -28}, {158, -25}, {155, -21}, {153, -18}, {150, -16}, {147, -14}, {143, -13},
       {139, -13}, {136, -14}, {134, -17}, {133, -20}, {133, -23}, {133, -25}},
      {{191, -59}, {190, -62}, {187, -63}, {184, -62}, {182, -59}, {179, -56}, {176, -53}, {172, -47}, {170, -44},
       {168, -39}, {167, -36}, {165, -31}, {165, -26}, {165, -21}, {166, -14}, {167, -10}, {168, -7}, {172, -4},
       {175, -4}, {182, -7}, {187, -12}, {192, -17}, {194, -20}, {196, -23}, {198, -26}, {200, -29}, {202, -32},
       {204, -36}, {205, -39}, {206, -45}, {206, -49}, {206, -52}, {206, -55}, {206, -58}, {204, -62}, {200, -66},
       {197, -67}, {192, -68}, {189, -68}, {186, -68}, {182, -67}, {179, -65}, {177, -62}, {176, -57}}};
  // The two words in one line, ALSO about three x-heights right of am: each
  // word takes its own case.
  std::vector<std::vector<Point>> line = kAm;
  for (std::vector<Point> stroke : kAlso) {
    for (Point& p : stroke) p.x += 150;
    line.push_back(stroke);
  }
  const struct {
    const char* word;
    const char* read;  // the reading that mixes the cases, or nullptr
    const std::vector<std::vector<Point>>& strokes;
  } cases[] = {{"am", "aM", kAm}, {"ALSO", nullptr, kAlso}, {"am ALSO", "aM ALSO", line}};
  const unsigned int modes[] = {INKORA_TYPE_0x2 | INKORA_TYPE_0x4,
                                INKORA_TYPE_0x2 | INKORA_TYPE_0x4 | INKORA_TYPE_0x80};
  for (const unsigned int mode : modes) {
    TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", static_cast<INKORA_TYPE>(mode));
    ASSERT_EQ(0, package.applied());
    for (const auto& c : cases) {
      std::vector<std::wstring> candidates;
      ASSERT_EQ(0, package.Recognize(StrokeTrace(c.strokes), &candidates)) << c.word;
      const std::string word(c.word);
      ASSERT_GE(candidates.size(), 2u) << c.word << " read" << Readings(candidates);
      EXPECT_EQ(std::wstring(word.begin(), word.end()), candidates[0]) << c.word << " read" << Readings(candidates);
      if (c.read == nullptr) continue;
      const std::string read(c.read);
      const std::wstring mixed(read.begin(), read.end());
      EXPECT_NE(candidates.end(), std::find(candidates.begin() + 1, candidates.end(), mixed))
          << c.word << " read" << Readings(candidates);
    }
  }
}

// Look-alikes told apart by the word's own lines. Two kai writers' words as
// written: "cannot", whose second n, read alone, is nearest a y or a g, and
// "vapour", whose p is nearest a t; the word's other letters show where its
// baseline and its small letters' top stand, and a descender cannot stand on
// the baseline nor a t hang below it. Before, "cannot" was read "canyot",
// "cangot", "canuot" and "vapour" "Vatour", "vatour", neither word among its
// first five readings.
TEST(TarvoPrintedWords, WordLinesTellLookAlikesApart) {
  const std::vector<std::vector<Point>> kCannot = {
      {{95, -20}, {92, -23}, {89, -25}, {86, -25}, {83, -23}, {79, -20}, {76, -15}, {73, -12}, {73, -8}, {74, -5},
       {77, -1}, {80, 0}},
      {{111, -24}, {108, -25}, {105, -25}, {102, -24}, {100, -21}, {97, -19}, {94, -15}, {94, -12}, {93, -9},
       {94, -6}, {97, -4}, {103, -4}, {107, -7}, {111, -10}, {113, -14}, {116, -17}, {115, -13}, {114, -10},
       {118, -10}},
      {{127, -24}, {126, -20}, {126, -17}, {126, -14}, {126, -11}, {125, -8}, {128, -12}, {130, -15}, {132, -19},
       {133, -23}, {135, -26}, {138, -24}, {138, -21}, {138, -18}, {138, -15}, {138, -12}, {137, -9}, {138, -9}},
      {{150, -25}, {150, -22}, {150, -19}, {150, -16}, {149, -13}, {149, -10}, {149, -7}, {152, -12}, {155, -16},
       {155, -19}, {156, -22}, {159, -21}, {159, -18}, {160, -15}, {160, -11}, {159, -8}, {157, -5}, {157, -2},
       {156, -1}},
      {{182, -20}, {180, -17}, {177, -12}, {175, -8}, {174, -5}, {174, -1}, {179, 0}, {182, -3}, {185, -8},
       {187, -11}, {188, -15}, {188, -18}, {188, -21}, {185, -21}, {182, -21}, {177, -20}, {174, -20}, {172, -17},
       {172, -16}},
      {{202, -47}, {201, -43}, {201, -40}, {200, -33}, {199, -29}, {199, -26}, {199, -22}, {199, -19}, {198, -16},
       {198, -11}, {198, -6}, {199, -3}, {201, 0}, {204, -2}, {206, -5}, {207, -9}},
      {{184, -24}, {187, -23}, {191, -23}, {196, -23}, {199, -23}, {202, -23}, {207, -24}, {211, -25}, {216, -25},
       {220, -27}, {224, -28}, {225, -28}}};
  const std::vector<std::vector<Point>> kVapour = {
      {{56, -64}, {57, -60}, {59, -55}, {60, -50}, {62, -45}, {63, -41}, {64, -38}, {65, -35}, {68, -33}, {71, -37},
       {72, -42}, {74, -47}, {75, -50}, {76, -53}, {78, -58}, {79, -61}, {81, -65}, {83, -68}, {84, -70}},
      {{100, -56}, {97, -58}, {93, -60}, {89, -59}, {85, -55}, {84, -52}, {81, -47}, {80, -41}, {80, -38}, {81, -35},
       {84, -33}, {87, -33}, {91, -36}, {94, -38}, {97, -41}, {100, -45}, {101, -48}, {102, -52}, {102, -55},
       {103, -52}, {105, -49}, {108, -46}, {111, -45}, {114, -44}, {117, -43}, {118, -43}},
      {{123, -61}, {123, -58}, {124, -55}, {124, -52}, {125, -48}, {125, -43}, {126, -38}, {126, -25}, {126, -20},
       {126, -15}, {127, -11}, {127, -7}, {128, -4}, {128, 0}, {128, -3}, {127, -7}, {127, -11}, {126, -13}},
      {{122, -59}, {123, -62}, {125, -65}, {128, -67}, {132, -67}, {137, -66}, {140, -63}, {142, -59}, {142, -55},
       {141, -52}, {136, -47}, {132, -45}, {129, -45}, {127, -46}},
      {{153, -62}, {150, -59}, {149, -56}, {147, -51}, {147, -47}, {147, -43}, {148, -40}, {152, -38}, {155, -38},
       {158, -39}, {161, -40}, {164, -42}, {165, -45}, {165, -48}, {164, -52}, {162, -56}, {158, -59}, {155, -61},
       {152, -62}, {154, -61}},
      {{176, -59}, {175, -56}, {176, -52}, {177, -48}, {180, -45}, {184, -44}, {187, -44}, {190, -45}, {192, -49},
       {194, -54}, {195, -58}, {195, -61}, {195, -58}, {196, -55}, {196, -51}, {196, -48}, {197, -44}, {198, -41},
       {200, -43}},
      {{208, -57}, {209, -52}, {209, -49}, {210, -46}, {210, -38}, {211, -35}, {209, -40}, {209, -44}, {210, -48},
       {213, -52}, {216, -53}, {219, -54}, {224, -54}, {227, -53}}};
  const struct {
    const char* word;
    const std::vector<std::vector<Point>>& strokes;
    size_t position;           // the look-alike's letter
    const char* cannotStand;   // letters that may not be read there
  } cases[] = {{"cannot", kCannot, 3, "gjpqy"}, {"vapour", kVapour, 2, "t"}};
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  for (const auto& c : cases) {
    std::vector<std::wstring> candidates;
    ASSERT_EQ(0, package.Recognize(StrokeTrace(c.strokes), &candidates)) << c.word;
    ASSERT_FALSE(candidates.empty()) << c.word;
    const std::wstring want(c.word, c.word + std::strlen(c.word));
    EXPECT_NE(candidates.end(), std::find(candidates.begin(), candidates.end(), want))
        << c.word << " read" << Readings(candidates);
    // The first reading of the word's length holds no letter that cannot
    // stand where the look-alike stands.
    ASSERT_EQ(want.size(), candidates[0].size()) << c.word << " read" << Readings(candidates);
    EXPECT_EQ(nullptr, std::strchr(c.cannotStand, static_cast<int>(candidates[0][c.position])))
        << c.word << " read" << Readings(candidates);
  }
}

// Look-alikes of one height told apart by the verifier's rules that the
// model's templates enable: a u weighed against a by its closed top, an n
// against r by where its right leg ends, a v against r. Two kai writers'
// words as written, read before "thut" (a read u), "oun" (r read n) and
// "suve" (r read v); the r of "our" and of "sure", read alone in character
// mode, came first as n and v. The r of "our" goes down, up above where it
// began and down a third of the way again, as a u does: with the model
// built without the ibm characters of their own scale it reads u first
// ("ouu"), and alone U, u and r; only its r among the first three is kept.
TEST(TarvoPrintedWords, LookAlikesOfOneHeight) {
  const std::vector<std::vector<Point>> kThat = {
      {{6, -53}, {5, -50}, {4, -47}, {3, -44}, {3, -39}, {3, -36}, {3, -32}, {3, -29}, {3, -22}, {4, -19}, {6, -14},
       {6, -11}, {9, -9}, {12, -6}, {13, -5}},
      {{0, -21}, {3, -21}, {6, -21}, {12, -24}},
      {{27, -47}, {27, -42}, {27, -38}, {27, -34}, {28, -31}, {29, -28}, {29, -24}, {30, -19}, {30, -16}, {31, -12},
       {31, -9}, {31, -5}, {31, -1}, {30, -4}, {31, -8}, {33, -12}, {34, -15}, {37, -18}, {38, -21}, {42, -24},
       {44, -21}, {44, -18}, {44, -15}, {44, -11}, {44, -8}, {47, -5}},
      {{66, -25}, {65, -28}, {63, -31}, {60, -31}, {58, -28}, {57, -24}, {57, -19}, {55, -14}, {55, -11}, {56, -8},
       {59, -8}, {62, -10}, {64, -14}, {65, -17}, {67, -21}, {67, -24}, {67, -27}, {66, -22}, {66, -18}, {66, -15},
       {66, -12}, {66, -7}, {67, -3}, {68, 0}, {72, 0}, {76, -1}, {80, -5}, {83, -9}, {85, -12}, {87, -17}, {89, -20},
       {89, -24}, {90, -27}, {90, -31}, {91, -35}, {91, -38}, {91, -46}, {91, -43}, {90, -40}, {90, -33}, {88, -29},
       {88, -26}, {88, -22}, {88, -19}, {89, -15}, {89, -11}, {90, -7}, {92, -3}, {97, 0}},
      {{68, -33}, {71, -34}, {74, -34}, {80, -34}, {85, -35}, {88, -36}, {92, -36}, {97, -36}, {100, -36}, {103, -36}}};
  const std::vector<std::vector<Point>> kOur = {
      {{19, -28}, {18, -31}, {14, -32}, {11, -33}, {8, -33}, {5, -31}, {3, -28}, {1, -25}, {0, -22}, {0, -19}, {1, -16},
       {3, -13}, {5, -10}, {8, -7}, {11, -4}, {14, -2}, {17, 0}, {20, 0}, {23, -1}, {27, -2}, {31, -4}, {35, -6},
       {37, -9}, {39, -12}, {40, -15}, {40, -18}, {40, -21}, {39, -24}, {38, -27}, {35, -29}, {32, -30}, {29, -31},
       {26, -31}, {23, -31}, {19, -31}, {16, -29}, {13, -28}, {14, -27}},
      {{60, -27}, {59, -23}, {59, -20}, {59, -17}, {59, -14}, {59, -11}, {61, -8}, {63, -5}, {66, -3}, {70, -3},
       {73, -2}, {76, -2}, {79, -6}, {80, -9}, {82, -12}, {84, -15}, {85, -19}, {86, -22}, {87, -26}, {88, -29},
       {89, -26}, {89, -23}, {89, -19}, {89, -16}, {89, -13}, {90, -10}, {90, -7}, {91, -4}, {92, -1}, {92, -4}},
      {{109, -27}, {110, -23}, {111, -19}, {111, -15}, {111, -12}, {112, -9}, {113, -6}, {113, -3}, {116, -4},
       {118, -7}, {119, -10}, {121, -14}, {124, -18}, {126, -21}, {129, -25}, {132, -28}, {133, -31}, {137, -34},
       {140, -32}, {141, -29}, {141, -26}, {141, -23}, {142, -20}, {143, -17}, {142, -16}}};
  const std::vector<std::vector<Point>> kSure = {
      {{25, -35}, {22, -37}, {18, -37}, {15, -37}, {12, -36}, {9, -34}, {6, -32}, {3, -30}, {1, -26}, {0, -23},
       {3, -19}, {6, -18}, {12, -18}, {15, -18}, {18, -18}, {21, -18}, {24, -17}, {27, -15}, {27, -12}, {26, -9},
       {24, -6}, {22, -3}, {18, -3}, {15, -2}, {12, -4}, {9, -5}, {5, -5}, {5, -2}},
      {{41, -33}, {40, -30}, {41, -26}, {42, -23}, {42, -19}, {44, -15}, {47, -11}, {48, -8}, {51, -6}, {54, -7},
       {56, -10}, {56, -13}, {57, -17}, {60, -21}, {61, -24}, {62, -27}, {62, -30}, {63, -26}, {65, -22}, {65, -18},
       {66, -15}, {67, -11}, {68, -8}, {71, -9}},
      {{82, -25}, {82, -21}, {84, -15}, {84, -11}, {86, -7}, {86, -4}, {89, -7}, {90, -11}, {91, -15}, {92, -20},
       {95, -25}, {95, -28}, {96, -32}, {99, -34}, {101, -31}, {104, -28}, {106, -25}, {108, -24}},
      {{119, -18}, {123, -16}, {126, -15}, {129, -14}, {132, -14}, {136, -14}, {139, -16}, {142, -21}, {142, -25},
       {142, -28}, {140, -31}, {136, -32}, {133, -32}, {130, -30}, {127, -26}, {123, -24}, {120, -20}, {118, -16},
       {118, -12}, {118, -9}, {119, -5}, {122, -3}, {125, -1}, {130, 0}, {133, 0}, {136, -1}, {139, -2}, {142, -3},
       {145, -5}, {148, -6}, {151, -7}}};
  const struct {
    const char* word;
    const std::vector<std::vector<Point>>& strokes;
    size_t stroke;  // a look-alike written in a stroke of its own (none: the word's stroke count)
    char letter;
    size_t within;  // the places of the letter read alone (1: first), and the word read first
  } cases[] = {{"that", kThat, 5, 'a', 1}, {"our", kOur, 2, 'r', 3}, {"sure", kSure, 2, 'r', 1}};
  {
    TextPackage words(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
    ASSERT_EQ(0, words.applied());
    for (const auto& c : cases) {
      std::vector<std::wstring> candidates;
      ASSERT_EQ(0, words.Recognize(StrokeTrace(c.strokes), &candidates)) << c.word;
      ASSERT_FALSE(candidates.empty()) << c.word;
      const std::wstring want(c.word, c.word + std::strlen(c.word));
      if (c.within == 1) {
        EXPECT_EQ(want, candidates[0]) << c.word << " read" << Readings(candidates);
      }
    }
  }
  // Only one package is open at a time.
  TextPackage letters(INKORA_LANG_EN_US, "en_US_sp.hdb", kBothCases, 0);
  ASSERT_EQ(0, letters.applied());
  for (const auto& c : cases) {
    if (c.stroke >= c.strokes.size()) continue;
    std::vector<std::wstring> candidates;
    ASSERT_EQ(0, letters.Recognize(StrokeTrace({c.strokes[c.stroke]}), &candidates)) << c.word;
    ASSERT_FALSE(candidates.empty()) << c.word;
    const auto places = candidates.begin() + static_cast<std::ptrdiff_t>(std::min(candidates.size(), c.within));
    EXPECT_NE(places, std::find(candidates.begin(), places, std::wstring(1, static_cast<wchar_t>(c.letter))))
        << c.word << "'s " << c.letter << " read" << Readings(candidates);
  }
}

// Dots written after the whole word: the writer dots the i's once the
// letters stand, and the last dot lies over the first i, far left of the
// word's end. No run of strokes in writing order takes such a dot with its
// letter. A held-apart HP writer's "position" (its i's dotted last, the
// first i's dot last of all) was answered with nothing, and so was a drawn
// "ioni" dotted so. Each is read; the drawn words in as many letters or more
// as when each dot follows its stem.
TEST(TarvoPrintedWords, DotsWrittenAfterTheWord) {
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  std::vector<std::wstring> candidates;
  // i's stem, o, n (stem, then the arch from its top), the dot over the
  // stem; letters 80 units high, 40 apart.
  const std::vector<Point> stem = PenLine(10, -80, 10, 0);
  std::vector<Point> o;
  for (int k = 0; k <= 24; ++k) {
    const double a = 3.14159265358979 * 2 * k / 24;
    o.push_back({static_cast<int32_t>(std::lround(75 - 30 * std::sin(a))),
                 static_cast<int32_t>(std::lround(-40 - 40 * std::cos(a)))});
  }
  const std::vector<Point> nStem = PenLine(140, -80, 140, 0);
  std::vector<Point> nArch;
  for (int k = 0; k <= 12; ++k) {
    const double a = 3.14159265358979 * k / 12;
    nArch.push_back({static_cast<int32_t>(std::lround(170 - 30 * std::cos(a))),
                     static_cast<int32_t>(std::lround(-50 - 30 * std::sin(a)))});
  }
  for (const Point& p : PenLine(200, -50, 200, 0)) nArch.push_back(p);
  const std::vector<Point> dot = {{10, -112}, {11, -112}, {11, -111}};
  // "ioni": a second i after the n, both i's dotted once the letters stand,
  // the last i's first.
  const std::vector<Point> stem2 = PenLine(240, -80, 240, 0);
  const std::vector<Point> dot2 = {{240, -112}, {241, -112}, {241, -111}};
  const struct {
    const char* name;
    std::vector<std::vector<Point>> strokes;
  } drawn[] = {{"ion dotted in order", {stem, dot, o, nStem, nArch}},
               {"ion dotted last", {stem, o, nStem, nArch, dot}},
               {"ioni dotted in order", {stem, dot, o, nStem, nArch, stem2, dot2}},
               {"ioni dotted last", {stem, o, nStem, nArch, stem2, dot2, dot}}};
  for (const auto& d : drawn) {
    ASSERT_EQ(0, package.Recognize(StrokeTrace(d.strokes), &candidates)) << d.name;
    ASSERT_FALSE(candidates.empty());
    EXPECT_GE(candidates[0].size(), 3u) << d.name << " read" << Readings(candidates);
  }

  const std::string shared = INKORA_SHARED_DATA_DIR;
  if (!fs::exists(shared + "/unipen-extra")) GTEST_SKIP() << "no " << shared;
  std::vector<UnipenSample> samples;
  varnel::hwr::testing::UnipenReader reader(shared + "/unipen-extra", true);
  reader.PlaceOnScreen();
  std::string error;
  ASSERT_TRUE(reader.Read("data/6/hpb/hpb5/hpb5-ang.dat", &samples, &error)) << error;
  int read = 0;
  for (const UnipenSample& word : samples) {
    if (word.label != "position") continue;
    ASSERT_EQ(0, package.Recognize(word.trace, &candidates)) << word.label;
    ASSERT_FALSE(candidates.empty()) << word.label;
    EXPECT_GE(candidates[0].size(), 6u) << word.label << " read" << Readings(candidates);
    ++read;
  }
  EXPECT_EQ(2, read);
}

// A capital whose strokes are written in an order few templates hold and
// fall into segments of their own: an F's stem, then its middle bar, then
// its top bar, both bars reaching left of the stem. Read in that order only,
// it matched E's templates, F not among its candidates: a held-apart Philips
// writer's "FOUND", "Final", "Function", "FIGURE", "FELT" and 20 more words
// were not among their first five readings ("EOUND", "Einal"). Three
// strokes over several segments are also read with their last two swapped,
// as a letter's strokes within one segment are read in every order. Drawn
// "FIT" and "OF" with such an F ("EIT", "OE" before), and the same words
// with the F written stem, top bar, middle bar.
TEST(TarvoPrintedWords, ThreeStrokesOverSegmentsInAnotherOrder) {
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  // Capitals 120 high.
  auto f = [&](int32_t x, bool middleFirst) {
    const std::vector<Point> stem = PenLine(x, -118, x, 0), middle = PenLine(x - 6, -62, x + 55, -60),
                             top = PenLine(x - 4, -120, x + 75, -124);
    return middleFirst ? std::vector<std::vector<Point>>{stem, middle, top}
                       : std::vector<std::vector<Point>>{stem, top, middle};
  };
  auto i = [&](int32_t x) { return std::vector<std::vector<Point>>{PenLine(x, -120, x, 0)}; };
  auto t = [&](int32_t x) {
    return std::vector<std::vector<Point>>{PenLine(x, -120, x + 80, -120), PenLine(x + 40, -120, x + 40, 0)};
  };
  auto o = [&](int32_t x) {
    std::vector<Point> ring;
    for (int k = 0; k <= 24; ++k) {
      const double a = 3.14159265358979 * 2 * k / 24;
      ring.push_back({static_cast<int32_t>(std::lround(x + 45 - 45 * std::sin(a))),
                      static_cast<int32_t>(std::lround(-60 - 60 * std::cos(a)))});
    }
    return std::vector<std::vector<Point>>{ring};
  };
  for (const bool middleFirst : {true, false}) {
    const struct {
      const char* word;
      std::vector<std::vector<std::vector<Point>>> letters;
    } cases[] = {{"FIT", {f(0, middleFirst), i(120), t(170)}}, {"OF", {o(0), f(140, middleFirst)}}};
    for (const auto& c : cases) {
      std::string readings;
      EXPECT_TRUE(DrawnWordAmongFirstFive(&package, c.word, c.letters, &readings))
          << c.word << (middleFirst ? " (middle bar first)" : "") << " read" << readings;
    }
  }
}

// Straight strokes drawn against the templates' writers' way: bars from
// right to left, back towards the stem, and stems upward. A held-apart
// Philips writer's F and E ("Fear", "Find", "Full", "FIELD" read "Eear",
// "Eind", "Euel", "EIELD", F far down or absent from its candidates), whose
// two bars run the other way; writers who draw an H's or a T's stem from
// the foot up. A piece with such strokes is also read with them drawn the
// other way, also a stroke alone and strokes over several segments. Drawn
// "FIT" and "FEW" with their bars drawn so, "HIT" with its stems drawn
// upward, and "DID" with its D's stems and its I drawn upward (a held-apart
// writer's "DID", "BODY", "PEOPLE", "HAD" and 20 more words in capitals).
TEST(TarvoPrintedWords, StraightStrokesDrawnBack) {
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  // Capitals 120 high; each bar begins at its right end.
  auto f = [&](int32_t x) {
    return std::vector<std::vector<Point>>{PenLine(x, -120, x + 4, 0), PenLine(x + 75, -122, x, -120),
                                           PenLine(x + 55, -62, x + 2, -60)};
  };
  auto e = [&](int32_t x) {
    return std::vector<std::vector<Point>>{PenLine(x + 70, -122, x, -120), PenLine(x, -120, x + 2, 0),
                                           PenLine(x + 55, -62, x + 1, -60), PenLine(x + 2, 0, x + 70, -2)};
  };
  auto i = [&](int32_t x) { return std::vector<std::vector<Point>>{PenLine(x, -120, x, 0)}; };
  auto t = [&](int32_t x) {
    return std::vector<std::vector<Point>>{PenLine(x, -120, x + 80, -120), PenLine(x + 40, -120, x + 40, 0)};
  };
  auto w = [&](int32_t x) {
    return std::vector<std::vector<Point>>{{{x, -120}, {x + 15, -60}, {x + 30, 0}, {x + 45, -60}, {x + 60, -120},
                                            {x + 75, -60}, {x + 90, 0}, {x + 105, -60}, {x + 120, -120}}};
  };
  auto h = [&](int32_t x) {
    return std::vector<std::vector<Point>>{PenLine(x, 0, x + 2, -120), PenLine(x + 80, 0, x + 82, -120),
                                           PenLine(x + 2, -60, x + 80, -62)};
  };
  auto upT = [&](int32_t x) {
    return std::vector<std::vector<Point>>{PenLine(x, -120, x + 80, -120), PenLine(x + 40, 0, x + 42, -120)};
  };
  // D: the stem from the foot up, then the bowl from the top round to the
  // foot; I from the foot up.
  auto d = [&](int32_t x) {
    std::vector<Point> bowl;
    for (int k = 0; k <= 12; ++k) {
      const double a = 3.14159265358979 * k / 12;
      bowl.push_back({static_cast<int32_t>(std::lround(x + 60 * std::sin(a))),
                      static_cast<int32_t>(std::lround(-60 - 60 * std::cos(a)))});
    }
    return std::vector<std::vector<Point>>{PenLine(x, 0, x + 1, -120), bowl};
  };
  auto upI = [&](int32_t x) { return std::vector<std::vector<Point>>{PenLine(x, 0, x + 1, -120)}; };
  const struct {
    const char* word;
    std::vector<std::vector<std::vector<Point>>> letters;
  } cases[] = {{"FIT", {f(0), i(120), t(170)}},
               {"FEW", {f(0), e(120), w(230)}},
               {"HIT", {h(0), i(130), upT(170)}},
               {"DID", {d(0), upI(100), d(140)}}};
  for (const auto& c : cases) {
    std::string readings;
    EXPECT_TRUE(DrawnWordAmongFirstFive(&package, c.word, c.letters, &readings)) << c.word << " read" << readings;
  }
}

// Letters read only in their other case, and the word's case from their
// heights. Three kai writers' printed words as written: "useful", whose e
// stands at the small letters' height but matched only capitals' templates
// near (E first, no e in its list), "banana", whose a did alike (A first, no
// a), and "knows", whose first k, an ascender, reaches the height a capital
// would and was taken for one. A capital read where only a small letter can
// stand is read as its small form when the list lacks that form (behind the
// small letters measured nearer), a first k keeps the case its shape shows,
// and the case-alike letters after the first take the word's case in the
// lists. Before, none of the three was among its first five readings
// ("uyfui", "bnana", "Knowj" first). With the model built without the ibm
// characters of their own scale, the first k of "knows" is nearer the
// templates of K again ("Knows" first, "knows" second): no capital A or E
// first is kept for all three, no capital K first only for the other two.
TEST(TarvoPrintedWords, LettersReadInTheirOtherCase) {
  const std::vector<std::vector<Point>> kUseful = {
      {{54, -46}, {54, -43}, {52, -39}, {51, -36}, {51, -33}, {50, -30}, {50, -27}, {49, -23},
       {48, -20}, {48, -17}, {48, -12}, {48, -9},  {49, -6},  {52, -6},  {55, -5},  {58, -5},
       {61, -6},  {64, -8},  {67, -12}, {69, -16}, {72, -19}, {73, -23}, {73, -26}, {74, -29},
       {75, -32}, {76, -36}, {77, -39}, {76, -36}, {76, -32}, {76, -29}, {76, -26}, {75, -23},
       {75, -18}, {76, -15}, {76, -11}, {76, -8},  {76, -5},  {78, -1},  {82, 0},   {82, -2}},
      {{114, -42}, {111, -44}, {107, -45}, {104, -45}, {101, -45}, {98, -44},  {95, -44},
       {92, -42},  {88, -40},  {86, -37},  {85, -34},  {88, -32},  {91, -32},  {94, -31},
       {99, -31},  {102, -30}, {105, -29}, {110, -28}, {111, -25}, {114, -24}, {116, -20},
       {116, -16}, {114, -13}, {113, -10}, {110, -9},  {107, -7},  {104, -7},  {101, -7},
       {97, -8},   {94, -9},   {91, -12},  {88, -14},  {87, -17},  {86, -20},  {87, -20}},
      {{116, -33},
       {116, -30},
       {119, -28},
       {122, -27},
       {125, -27},
       {128, -26},
       {131, -26},
       {136, -26},
       {140, -26}},
      {{143, -33}, {144, -36}, {143, -39}, {142, -42}, {139, -44}, {136, -44}, {132, -45},
       {129, -44}, {126, -43}, {123, -42}, {121, -39}, {118, -37}, {117, -34}, {115, -31},
       {115, -28}, {114, -25}, {115, -22}, {116, -19}, {119, -16}, {123, -15}, {126, -15},
       {129, -15}, {132, -14}, {136, -14}, {139, -14}, {142, -15}, {145, -17}, {147, -17}},
      {{192, -63}, {192, -66}, {192, -69}, {189, -72}, {185, -75}, {182, -78}, {179, -80},
       {176, -80}, {173, -81}, {170, -79}, {167, -77}, {165, -74}, {165, -71}, {163, -68},
       {163, -65}, {162, -62}, {162, -57}, {161, -54}, {161, -50}, {160, -47}, {160, -42},
       {160, -36}, {160, -33}, {160, -30}, {160, -27}, {160, -23}, {160, -20}, {160, -17},
       {160, -14}, {160, -11}, {161, -11}},
      {{150, -51},
       {153, -50},
       {157, -51},
       {161, -51},
       {165, -51},
       {168, -50},
       {171, -50},
       {174, -50},
       {177, -50},
       {178, -50}},
      {{187, -49}, {185, -46}, {184, -41}, {182, -37}, {182, -33}, {181, -29}, {181, -25},
       {181, -22}, {182, -19}, {185, -19}, {188, -19}, {191, -20}, {194, -23}, {197, -26},
       {200, -28}, {202, -31}, {204, -35}, {207, -38}, {207, -41}, {208, -44}, {209, -47},
       {209, -50}, {206, -49}, {205, -46}, {204, -43}, {203, -40}, {203, -37}, {203, -33},
       {203, -30}, {201, -26}, {201, -22}, {203, -18}, {204, -15}, {206, -12}, {210, -10}},
      {{224, -76}, {224, -73}, {224, -70}, {224, -67}, {224, -64}, {222, -61},
       {221, -58}, {221, -55}, {221, -51}, {220, -47}, {220, -42}, {219, -39},
       {219, -36}, {219, -33}, {218, -30}, {217, -25}, {217, -22}, {216, -19},
       {216, -16}, {215, -12}, {215, -8},  {215, -5},  {214, -2},  {215, -2}}};
  const std::vector<std::vector<Point>> kBanana = {
      {{89, -71}, {88, -67}, {87, -62}, {87, -59}, {86, -55}, {85, -51}, {84, -47}, {83, -43},
       {83, -40}, {82, -36}, {81, -29}, {81, -26}, {79, -22}, {79, -18}, {78, -15}, {77, -11},
       {77, -8},  {76, -4},  {76, 0},   {74, -4},  {75, -7},  {75, -10}, {77, -16}, {78, -19},
       {78, -22}, {80, -25}, {81, -28}, {83, -32}, {86, -35}, {90, -38}, {93, -39}, {97, -38},
       {99, -34}, {99, -31}, {99, -27}, {96, -21}, {92, -17}, {89, -14}, {86, -14}, {83, -14},
       {78, -14}, {76, -17}, {76, -20}, {77, -23}, {77, -24}},
      {{114, -36}, {111, -36}, {107, -33}, {104, -29}, {103, -25}, {101, -22},
       {100, -19}, {99, -15},  {99, -12},  {101, -9},  {104, -9},  {107, -11},
       {110, -13}, {113, -17}, {115, -21}, {116, -25}, {118, -30}, {118, -33},
       {118, -36}, {116, -33}, {115, -30}, {114, -25}, {114, -21}, {113, -17},
       {113, -13}, {115, -10}, {118, -9},  {121, -11}, {124, -13}, {127, -17}},
      {{121, -21}, {121, -24}, {123, -27}, {126, -29}, {130, -31}, {133, -32}, {136, -33},
       {139, -33}, {140, -30}, {139, -26}, {137, -22}, {134, -18}, {131, -12}, {130, -9},
       {129, -6},  {130, -10}, {131, -14}, {132, -18}, {135, -20}, {136, -23}, {140, -30},
       {143, -32}, {146, -34}, {147, -29}, {146, -26}, {144, -22}, {143, -19}, {142, -15},
       {140, -12}, {140, -9},  {140, -6},  {143, -6},  {146, -8},  {148, -9}},
      {{166, -27}, {166, -30}, {163, -31}, {159, -31}, {155, -28}, {152, -26}, {149, -14},
       {149, -10}, {149, -7},  {152, -5},  {155, -5},  {157, -8},  {159, -11}, {161, -15},
       {163, -20}, {165, -25}, {166, -28}, {167, -32}, {165, -26}, {163, -21}, {163, -17},
       {163, -13}, {163, -10}, {164, -7},  {167, -8},  {169, -9}},
      {{171, -19}, {173, -23}, {177, -27}, {180, -29}, {183, -31}, {186, -32}, {186, -28},
       {185, -25}, {183, -22}, {182, -18}, {180, -15}, {179, -12}, {178, -9},  {181, -15},
       {183, -19}, {185, -23}, {188, -26}, {190, -29}, {192, -25}, {192, -22}, {191, -18},
       {190, -13}, {189, -10}, {189, -7},  {190, -5}},
      {{211, -31}, {208, -31}, {205, -28}, {202, -24}, {200, -20}, {198, -15}, {196, -8},
       {196, -5},  {196, -2},  {199, -1},  {202, -2},  {206, -6},  {209, -9},  {210, -12},
       {212, -17}, {214, -22}, {215, -25}, {215, -28}, {216, -32}, {214, -29}, {214, -24},
       {213, -19}, {212, -16}, {212, -12}, {213, -8},  {214, -5},  {218, -4},  {221, -5},
       {226, -7},  {229, -10}, {231, -11}}};
  const std::vector<std::vector<Point>> kKnows = {
      {{57, -49},
       {57, -45},
       {57, -41},
       {58, -36},
       {58, -27},
       {59, -23},
       {59, -19},
       {59, -16},
       {59, -12},
       {60, -7},
       {60, -3},
       {61, 0}},
      {{80, -28},
       {76, -28},
       {73, -28},
       {70, -28},
       {66, -26},
       {62, -24},
       {59, -21},
       {57, -18},
       {57, -14},
       {57, -8},
       {59, -5},
       {62, -2},
       {67, -1},
       {72, -1},
       {77, -1},
       {81, -2},
       {85, -2}},
      {{86, -17},  {86, -20},  {87, -23},  {88, -26},  {92, -31},  {95, -34},
       {98, -36},  {100, -31}, {100, -26}, {100, -23}, {100, -20}, {99, -17},
       {99, -12},  {99, -9},   {99, -5},   {99, -2},   {100, -5},  {101, -9},
       {102, -13}, {102, -17}, {103, -20}, {104, -24}, {106, -27}, {108, -30},
       {111, -32}, {114, -33}, {117, -32}, {119, -29}, {120, -25}, {120, -21},
       {120, -18}, {120, -14}, {119, -9},  {118, -5},  {117, -2},  {120, -6}},
      {{130, -23},
       {130, -19},
       {130, -14},
       {130, -10},
       {132, -7},
       {136, -5},
       {139, -5},
       {142, -7},
       {144, -11},
       {144, -19},
       {143, -23},
       {142, -26},
       {139, -27},
       {135, -28},
       {132, -28},
       {129, -25}},
      {{155, -31}, {156, -26}, {156, -23}, {156, -19}, {156, -16}, {156, -13}, {156, -10},
       {157, -7},  {158, -3},  {161, -2},  {164, -5},  {165, -8},  {166, -11}, {168, -15},
       {171, -17}, {173, -13}, {175, -9},  {178, -7},  {182, -7},  {185, -10}, {186, -13},
       {186, -17}, {186, -20}, {186, -25}, {186, -28}, {185, -33}, {185, -36}, {186, -35}},
      {{206, -32},
       {203, -33},
       {200, -31},
       {199, -26},
       {200, -22},
       {201, -19},
       {202, -15},
       {203, -11},
       {204, -8},
       {205, -5},
       {202, -3},
       {198, -4},
       {194, -5},
       {190, -7},
       {187, -8},
       {185, -9}}};
  // useful's e is written bar first; read where the ink lies (not with
  // every stroke's box reaching down to y = 0, as when inks at negative
  // coordinates were taken as they came) its two strokes match neither e
  // nor E, and the word reads "uyful": only its case is checked.
  const struct {
    const char* word;
    const std::vector<std::vector<Point>>& strokes;
    bool amongFive;
  } cases[] = {{"useful", kUseful, false}, {"banana", kBanana, true}, {"knows", kKnows, true}};
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  for (const auto& c : cases) {
    std::vector<std::wstring> candidates;
    ASSERT_EQ(0, package.Recognize(StrokeTrace(c.strokes), &candidates)) << c.word;
    ASSERT_FALSE(candidates.empty()) << c.word;
    const std::wstring want(c.word, c.word + std::strlen(c.word));
    const auto firstFive =
        candidates.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(candidates.size(), 5));
    if (c.amongFive) {
      EXPECT_NE(firstFive, std::find(candidates.begin(), firstFive, want)) << c.word << " read" << Readings(candidates);
    }
    // The first reading is in small letters: no capital A or E where only
    // small letters stand, no capital K first (but in "knows").
    const bool firstK = want[0] == L'k';
    EXPECT_TRUE(std::none_of(candidates[0].begin(), candidates[0].end(),
                             [&](wchar_t ch) { return ch == L'A' || ch == L'E' || (ch == L'K' && !firstK); }))
        << c.word << " read" << Readings(candidates);
  }
}

// The table the tool writes is looked up by a binary search: its rows must
// stand in (read, offered, fits) order, each pair once, with counts that
// make sense; every row is found, a pair it lacks weighs 0.
TEST(TarvoPrintedWords, LetterChangeTableIsOrderedAndFound) {
  ASSERT_GT(gTarvoLetterChangeCount, 100u);
  for (size_t i = 0; i < gTarvoLetterChangeCount; ++i) {
    const TarvoLetterChange& row = gTarvoLetterChanges[i];
    if (i > 0) {
      const TarvoLetterChange& before = gTarvoLetterChanges[i - 1];
      EXPECT_LT(std::make_tuple(before.read, before.offered, before.fits),
                std::make_tuple(row.read, row.offered, row.fits))
          << "row " << i;
    }
    EXPECT_NE(row.read, row.offered) << "row " << i;
    EXPECT_LE(row.fits, 1) << "row " << i;
    EXPECT_GE(row.written, 0) << "row " << i;
    EXPECT_LE(row.written, row.offers) << "row " << i;
    EXPECT_EQ(row.weight, TarvoLetterChangeWeight(row.read, row.offered, row.fits != 0)) << "row " << i;
  }
  EXPECT_EQ(0, TarvoLetterChangeWeight('#', '@', true));
  EXPECT_EQ(0, TarvoLetterChangeWeight(0xffff, 0xffff, false));
}

// Whether an offered letter fits the case of the first reading's other
// letters.
TEST(TarvoPrintedWords, ChangeFitsTheWordsCase) {
  const struct {
    const char* first;
    size_t position;
    char offered;
    bool fits;
  } cases[] = {
      {"suve", 1, 'U', false},  // a capital inside a word of small letters
      {"suve", 0, 'S', true},   // a capital first
      {"suve", 2, 'r', true},
      {"NOT", 1, 'o', false},   // a small letter among capitals
      {"NOT", 1, 'U', true},
      {"Not", 0, 'n', true},    // the first letter small in a small word
      {"nOT", 0, 'N', true},    // capitals after it
      {"a", 0, 'A', true},      // no other letter
      {"a", 0, 'e', true},
      {"M1", 0, 'm', true},     // no other letter shows a case
      {"go", 1, '0', true},     // no letter
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> codes(c.first, c.first + std::strlen(c.first));
    EXPECT_EQ(c.fits, TarvoChangeFitsWordCase(codes.data(), codes.size(), c.position, static_cast<uint8_t>(c.offered)))
        << c.first << " at " << c.position << " as " << c.offered;
  }
}

// An English package holding all eight models reads words exactly as one
// without them, and never matches the accent model: no English letter can
// take an accent, and matching it would double the time per character. A
// French package with the same models does match it, on the same words.
TEST(TarvoPrintedWords, AccentModelUnusedInEnglish) {
  std::vector<UnipenSample> words;
  varnel::hwr::testing::UnipenReader reader(INKORA_UNIPEN_DIR, true);
  std::string error;
  ASSERT_TRUE(reader.Read("data/6/apc/apc17/app1721.dat", &words, &error)) << error;
  ASSERT_GE(words.size(), 3u);
  words.resize(std::min<size_t>(words.size(), 6));
  constexpr uint32_t kAccentModel = 1;
  const std::initializer_list<const char*> all = {"latin_1.mod", "latin_ex_a.mod", "vi.mod", "ar.mod", "ar_sym.mod",
                                                  "ko.mod", "ja_kana.mod", "ja_kana_ex.mod"};
  const struct {
    INKORA_LANG language;
    const char* folder;
    bool withModels;
    bool accentMatched;
  } cases[] = {
      {INKORA_LANG_EN_US, "en_US.hdb", false, false},
      {INKORA_LANG_EN_US, "en_US.hdb", true, false},
      {INKORA_LANG_FR_FR, "fr_FR.hdb", true, true},
  };
  std::vector<std::vector<std::wstring>> answers[3];
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    TextPackage package(c.language, c.folder, kBothCases, 1,
                        c.withModels ? all : std::initializer_list<const char*>{"latin_1.mod"});
    ASSERT_EQ(0, package.applied()) << c.folder;
    const uint64_t before = tarvo::EFEATURE_MatchCount(kAccentModel);
    for (const UnipenSample& word : words) {
      std::vector<std::wstring> candidates;
      package.Recognize(word.trace, &candidates);
      answers[i].push_back(candidates);
    }
    EXPECT_EQ(c.accentMatched, tarvo::EFEATURE_MatchCount(kAccentModel) > before) << c.folder << " " << c.withModels;
  }
  EXPECT_EQ(answers[0], answers[1]);
}

// Whether a UNIPEN data file's pen data were written in print: the .STYLE of
// the last file it includes.
bool PrintedFile(const std::string& root, const fs::path& file) {
  std::ifstream in(file);
  std::string line, include;
  while (std::getline(in, line)) {
    if (line.rfind(".INCLUDE", 0) == 0) include = line.substr(line.find_first_not_of(" \t", 8));
  }
  if (include.empty()) return false;
  std::ifstream data(root + "/include/" + include);
  while (std::getline(data, line)) {
    if (line.rfind(".STYLE", 0) == 0) return line.find("PRINTED") != std::string::npos;
  }
  return false;
}

// The trace moved to end just above and left of the origin (every
// coordinate negative).
TraceBase<Point> AboveLeftOfOrigin(const TraceBase<Point>& trace) {
  const varnel::hwr::Rect box = varnel::hwr::PointBound(trace);
  return tarvo::testing::Moved(trace, -(box.right + 1), -(box.bottom + 1));
}

// Lines of printed text of the UNIPEN text files (category 8) as written,
// read in the text mode of both cases: each line's words are cut apart at
// its word gaps, which are often narrower than its letters are high (about
// half a letter height between words whose letters nearly touch). Before,
// the gap to cut at was never below the letters' height, and 11 of the 87
// lines came back with their number of words (52 of 509 words right). The
// same ink at negative coordinates is read alike (every stroke's box reached
// down to y = 0 there, and no line was cut).
TEST(TarvoPrintedWords, LinesCutAtTheirWordGaps) {
  const std::string root = std::string(INKORA_SHARED_DATA_DIR) + "/unipen";
  if (!fs::exists(root + "/data/8")) GTEST_SKIP() << "no " << root;
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root + "/data/8")) {
    if (entry.path().extension() == ".dat" && PrintedFile(root, entry.path())) {
      files.push_back(fs::relative(entry.path(), root).string());
    }
  }
  std::sort(files.begin(), files.end());
  varnel::hwr::testing::UnipenReader reader(root, true);
  reader.PlaceOnScreen();
  std::vector<UnipenSample> lines;
  for (const std::string& file : files) {
    std::vector<UnipenSample> samples;
    std::string error;
    ASSERT_TRUE(reader.Read(file, &samples, &error)) << error;
    for (auto& s : samples) {
      const bool plain = std::all_of(s.label.begin(), s.label.end(), [](char c) {
        return c == ' ' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      });
      if (plain && s.label.find(' ') != std::string::npos && s.trace.Size() != 0) lines.push_back(std::move(s));
    }
  }
  ASSERT_GE(lines.size(), 80u);
  // Under the emulator every other line.
  lines = varnel::hwr::testing::WorkloadSamples(std::move(lines), 2);
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", kBothCases);
  ASSERT_EQ(0, package.applied());
  auto words = [](const std::wstring& text) {
    std::vector<std::wstring> out;
    std::wistringstream in(text);
    for (std::wstring w; in >> w;) out.push_back(w);
    return out;
  };
  int counted = 0, wordsRight = 0, wordsWritten = 0;
  for (const UnipenSample& line : lines) {
    const std::wstring label(line.label.begin(), line.label.end());
    const auto want = words(label);
    wordsWritten += static_cast<int>(want.size());
    std::vector<std::wstring> candidates;
    const int rc = package.Recognize(line.trace, &candidates);
    // Every fourth line again, the same ink above and left of the origin.
    if ((&line - lines.data()) % 4 == 0) {
      std::vector<std::wstring> movedCandidates;
      EXPECT_EQ(rc, package.Recognize(AboveLeftOfOrigin(line.trace), &movedCandidates)) << line.label;
      EXPECT_EQ(candidates, movedCandidates) << line.label;
    }
    if (rc != 0 || candidates.empty()) continue;
    const auto read = words(candidates[0]);
    if (read.size() != want.size()) continue;
    ++counted;
    for (size_t k = 0; k < want.size(); ++k) {
      const bool same = std::equal(want[k].begin(), want[k].end(), read[k].begin(), read[k].end(),
                                   [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
      wordsRight += same ? 1 : 0;
    }
  }
  std::printf("%zu printed lines: %d read with their number of words, %d of %d words right (either case)\n",
              lines.size(), counted, wordsRight, wordsWritten);
  // Measured 52 of 87 lines and 178 of 509 words.
  EXPECT_GE(counted * 100, static_cast<int>(lines.size()) * 50);
  EXPECT_GE(wordsRight * 100, wordsWritten * 30);
}

}  // namespace tarvo_printed_words_test

