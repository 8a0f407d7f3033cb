// Printed words as their writers wrote them: the UNIPEN word files of the
// shared data folders whose writers print (.STYLE PRINTED) and whose letters
// built no model, read through the function interface at their own
// coordinates, in the text mode of both cases.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/tests/tarvo_package_session.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/src/tarvo/wrapper/tarvo_letter_changes.h"
#include "hwr/src/wrapper/src/inkora.h"

namespace tarvo_printed_words_test {

namespace fs = std::filesystem;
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

bool ChoiceSetAsked() {
  const char* set = std::getenv("TARVO_PRINTED_WORDS_SET");
  return set != nullptr && std::string(set) == "kai";
}

bool IsPlainWord(const std::string& label) {
  if (label.empty() || label.size() > 12) return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Every `step`-th plain word of the files, at most `per_file` of each.
std::vector<UnipenSample> ReadWords(const std::string& root, size_t step, size_t per_file) {
  std::vector<UnipenSample> words;
  varnel::hwr::testing::UnipenReader reader(root, true);
  std::vector<const char*> files(std::begin(kWordFiles), std::end(kWordFiles));
  if (ChoiceSetAsked()) files.assign(std::begin(kChoiceFiles), std::end(kChoiceFiles));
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
  // another length).
  const struct {
    const char* name;
    unsigned int type;
    int top1, top5, regrouped;
  } modes[] = {
      {"both cases", INKORA_TYPE_0x2 | INKORA_TYPE_0x4, 35, 40, 4},
      {"letters and symbols", INKORA_TYPE_0x2 | INKORA_TYPE_0x4 | INKORA_TYPE_0x80, 16, 35, 0},
  };
  for (const auto& mode : modes) {
    TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", static_cast<INKORA_TYPE>(mode.type));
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
      if (every != nullptr && !found) std::printf("  %s read \"%ls\"\n", word.label.c_str(), first.c_str());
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
    EXPECT_EQ(0, refused) << mode.name;
    EXPECT_LE(overlong * 100, tally.total * 8) << mode.name;
    EXPECT_EQ(0, tightCut) << mode.name;
  }
}

// A held-apart writer who prints the e in one stroke that begins with its
// bar (at mid-height, from the left): without the bar's start taken into
// account each of these words came back with a c for an e ("entcr").
TEST(TarvoPrintedWords, BarFirstE) {
  const std::string shared = INKORA_SHARED_DATA_DIR;
  if (!fs::exists(shared + "/unipen-extra")) GTEST_SKIP() << "no " << shared;
  std::vector<UnipenSample> samples;
  varnel::hwr::testing::UnipenReader reader(shared + "/unipen-extra", true);
  std::string error;
  ASSERT_TRUE(reader.Read("data/6/phi/phi1/dej.p4.dat", &samples, &error)) << error;
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x4));
  ASSERT_EQ(0, package.applied());
  int checked = 0;
  std::vector<std::wstring> candidates;
  for (const UnipenSample& word : samples) {
    if (word.label != "enter" && word.label != "view" && word.label != "Hear") continue;
    ++checked;
    ASSERT_EQ(0, package.Recognize(word.trace, &candidates)) << word.label;
    ASSERT_FALSE(candidates.empty()) << word.label;
    EXPECT_EQ(std::wstring(word.label.begin(), word.label.end()), candidates[0]) << word.label;
  }
  EXPECT_EQ(3, checked);
}

// Words of a held-apart writer that the word recognizer's best path reads
// with one letter split in two ("Sppirit", "Tempperature", "PRIIVCIPAL",
// "Popsular"): the grouping of one letter fewer reads the word, a little
// further from the templates in the mean. It comes first, and the split
// reading next; before, only the line's next grouping was offered, after
// the split reading's many one-letter changes, and none of these words was
// among the first five.
TEST(TarvoPrintedWords, FewerLettersReadFirst) {
  const std::string shared = INKORA_SHARED_DATA_DIR;
  if (!fs::exists(shared + "/unipen-extra")) GTEST_SKIP() << "no " << shared;
  std::vector<UnipenSample> samples;
  varnel::hwr::testing::UnipenReader reader(shared + "/unipen-extra", true);
  std::string error;
  ASSERT_TRUE(reader.Read("data/6/phi/phi1/ber.p3.dat", &samples, &error)) << error;
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x4));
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
    EXPECT_EQ(want.size() + 1, candidates[1].size()) << word.label;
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

// The readings of a list, quoted, for a failure's message.
std::string Readings(const std::vector<std::wstring>& candidates) {
  std::string read;
  for (const std::wstring& c : candidates) read += " \"" + std::string(c.begin(), c.end()) + "\"";
  return read;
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
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x4));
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
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x4));
  ASSERT_EQ(0, package.applied());
  for (const auto& c : cases) {
    std::vector<std::wstring> candidates;
    ASSERT_EQ(0, package.Recognize(StrokeTrace(c.strokes), &candidates)) << c.name;
    ASSERT_FALSE(candidates.empty()) << c.name;
    const std::string first(candidates[0].begin(), candidates[0].end());
    EXPECT_EQ(L"of", candidates[0]) << c.name << " read \"" << first << "\"";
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
      // The learned letter changes rank APPLIED's changes of letters
      // ("APNLIED") before its other grouping of the strokes: tenth.
      {"data/6/phi/phi1/flo.p3.dat", "APPLIED", 10},
      {"data/6/phi/phi1/flo.p3.dat", "role", 5},
      {"data/6/phi/phi1/clu.p4.dat", "good", 0},
  };
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x4), 1,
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
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x4));
  ASSERT_EQ(0, package.applied());
  std::vector<std::wstring> candidates;
  ASSERT_EQ(0, package.Recognize(StrokeTrace(kGive), &candidates));
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(4u, candidates[0].size()) << Readings(candidates);
  EXPECT_NE(candidates.end(), std::find(candidates.begin(), candidates.end(), L"give")) << Readings(candidates);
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
  TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x4));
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

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// An English package holding all eight models reads words exactly as
// one without them, in about the same time: no English letter can take an
// accent, so the accent model is not matched at all.
TEST(TarvoPrintedWords, AccentModelUnusedInEnglish) {
  std::vector<UnipenSample> words;
  varnel::hwr::testing::UnipenReader reader(INKORA_UNIPEN_DIR, true);
  std::string error;
  ASSERT_TRUE(reader.Read("data/6/apc/apc17/app1721.dat", &words, &error)) << error;
  ASSERT_GE(words.size(), 3u);
  words.resize(std::min<size_t>(words.size(), 6));
  const INKORA_TYPE both = static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x4);
  std::vector<std::vector<std::wstring>> answers[2];
  double seconds[2] = {1e9, 1e9};
  // The two packages are timed in turn, three times each, so that a host
  // whose load changes weighs on both alike.
  for (int turn = 0; turn < 6; ++turn) {
    const int with = turn % 2;
    TextPackage package(INKORA_LANG_EN_US, "en_US.hdb", both, 1,
                        with != 0 ? std::initializer_list<const char*>{"latin_1.mod", "latin_ex_a.mod", "vi.mod", "ar.mod", "ar_sym.mod",
                                                                         "ko.mod", "ja_kana.mod", "ja_kana_ex.mod"}
                                  : std::initializer_list<const char*>{"latin_1.mod"});
    ASSERT_EQ(0, package.applied());
    // The fastest of all rounds of this process's CPU time (the recognition's
    // threads included), so that other processes on a busy host weigh on neither.
    for (int round = 0; round < 3; ++round) {
      answers[with].clear();
      const double start = ProcessCpuSeconds();
      for (const UnipenSample& word : words) {
        std::vector<std::wstring> candidates;
        package.Recognize(word.trace, &candidates);
        answers[with].push_back(candidates);
      }
      seconds[with] = std::min(seconds[with], ProcessCpuSeconds() - start);
    }
  }
  EXPECT_EQ(answers[0], answers[1]);
  std::printf("%zu words: %.1f ms a word with the Latin model alone, %.1f ms with the accent models too\n",
              words.size(), seconds[0] * 1e3 / static_cast<double>(words.size()),
              seconds[1] * 1e3 / static_cast<double>(words.size()));
  // Matching the accent model too took 1.7 times as long (7.8 against 4.6 ms).
  EXPECT_LT(seconds[1], seconds[0] * 1.5);
}

}  // namespace tarvo_printed_words_test
