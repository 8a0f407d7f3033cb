// Path search over span lattices: the order of the open paths, the cost
// bound, the preference for fewer characters, the loose-jamo penalty of
// Korean readings, and the assembly of a line's words with spaces.
#include <gtest/gtest.h>

#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/seg_paths.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"

namespace tarvo_hangul_paths_test {

using namespace tarvo;

RECOG_RESULT OneCode(uint16_t code, int16_t score, INK_BOX box = {}) {
  RECOG_RESULT list{};
  list.nCand = 1;
  list.udCandList[0].unCode = code;
  list.udCandList[0].nScore = score;
  list.udCandList[0].udBox = box;
  return list;
}

// A lattice of n segments whose cells are given as {i, j, code, score}.
struct Lattice {
  struct Span {
    int16_t i, j;
    uint16_t code;
    int16_t score;
    INK_BOX box;
  };
  int16_t n;
  std::vector<SEG_CELL> cells;
  std::deque<RECOG_RESULT> lists;
  Lattice(int16_t segments, const std::vector<Span>& spans)
      : n(segments), cells(static_cast<size_t>(segments) * static_cast<size_t>(segments)) {
    for (const Span& s : spans) {
      lists.push_back(OneCode(s.code, s.score, s.box));
      SEG_CellAt(cells.data(), s.i, s.j, n)->pResult = &lists.back();
      SEG_CellAt(cells.data(), s.i, s.j, n)->nCost = s.score;
    }
  }
  SEG_HYPOTHESIS Word() { return SEG_HYPOTHESIS{n, nullptr, cells.data()}; }
};

// Codes of the best path of a path array.
std::u16string Read(const SEG_PATH_ARRAY* paths, int k = 0) {
  std::u16string s;
  const SEG_SPAN_NODE* first = paths->pPath[k];
  const SEG_SPAN_NODE* p = first;
  do {
    s += static_cast<char16_t>(p->pResult->udCandList[0].unCode);
    p = p->pNext;
  } while (p != first);
  return s;
}

// A complete path of the given codes (one segment each).
struct Path {
  std::vector<RECOG_RESULT> lists;
  std::vector<SEG_SPAN_NODE> nodes;
  SEG_OPEN_PATH open{};
  explicit Path(const std::u16string& codes) : lists(codes.size()), nodes(codes.size()) {
    for (size_t k = 0; k < codes.size(); ++k) {
      lists[k] = OneCode(codes[k], 50);
      nodes[k] = SEG_SPAN_NODE{static_cast<uint16_t>(k), static_cast<uint16_t>(k), &lists[k],
                               &nodes[(k + 1) % nodes.size()]};
    }
    open.nNext = static_cast<uint16_t>(codes.size());
    open.nSpans = static_cast<int16_t>(codes.size());
    open.pNodes = nodes.data();
  }
};

TEST(TarvoLatticePaths, LooseJamoPenaltyTable) {
  const RECOG_CONTEXT context{};
  const struct {
    std::u16string codes;
    int32_t expected;  // from a score of 100
  } cases[] = {
      {u"가나", 100},        // syllables only
      {u"가ㄱ나", 139},      // a lone consonant inside: A = 1
      {u"ㄱ가", 139},        // a lone consonant first
      {u"가ㅡ나", 139},      // a lone flat vowel inside
      {u"가ㄱㅡ나", 196},    // both, the consonant not last: A = 2, B = 1
      {u"가ㅏ", 139},        // an upright vowel always counts
      {u"가ㄳ", 100},        // a final cluster may end the word
      {u"가ㅄ", 100},
      {u"가ㅗ", 100},        // so may ㅗ
      {u"가ㅜ", 139},        // but not ㅜ
      {u"가ㄱㄴ나", 100},    // a run of two consonants: no A; recorded at p=2, B only when not last
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    Path path(cases[k].codes);
    EXPECT_EQ(cases[k].expected, SEG_LooseJamoPenalty(&context, &path.open, 100, 0)) << "case " << k;
  }
  // A penalised score worse than the best one so far is out of the race.
  Path loose(u"가ㄱ나");
  Path looser(u"가ㄱㅡ나");
  EXPECT_EQ(139, SEG_LooseJamoPenalty(&context, &loose.open, 100, 0));
  EXPECT_EQ(32767, SEG_LooseJamoPenalty(&context, &looser.open, 100, 1));
  // Unpenalised paths are neither compared nor remembered.
  Path clean(u"가나");
  EXPECT_EQ(500, SEG_LooseJamoPenalty(&context, &clean.open, 500, 1));
  // With no path found yet the best score starts over.
  EXPECT_EQ(196, SEG_LooseJamoPenalty(&context, &looser.open, 100, 0));
}

TEST(TarvoLatticePaths, SearchOrderBoundsAndPreferences) {
  RECOG_CONTEXT latin{};
  RECOG_CONTEXT korean{};
  korean.nRecogMode = 0x11;  // two Korean features: no swap, loose-jamo scoring
  {
    // A two-character reading 10 worse than a three-character one wins
    // without the Korean features, and loses with them (8 per span added).
    Lattice l(3, {{0, 0, 'a', 40, {}}, {1, 1, 'b', 40, {}}, {2, 2, 'c', 40, {}},
                  {0, 1, 'm', 42, {}}});
    SEG_PATH_ARRAY* a = lattice::SEG_SearchPaths(&latin, l.cells.data(), nullptr, 3, kSegPathsPerWord);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(u"mc", Read(a));
    EXPECT_EQ(u"abc", Read(a, 1));
    EXPECT_EQ(410, a->nScore[0]);
    EXPECT_EQ(400, a->nScore[1]);
    SEG_PATH_ARRAY* k = lattice::SEG_SearchPaths(&korean, l.cells.data(), nullptr, 3, kSegPathsPerWord);
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(u"abc", Read(k));
    EXPECT_EQ(424, k->nScore[0]);
    for (SEG_PATH_ARRAY* p : {a, k}) {
      for (SEG_SPAN_NODE* n : p->pPath) SEG_FreeSegmentList(n);
      varnel::Memory::Deallocate(p);
    }
  }
  {
    // A path whose total would pass 30000 is not extended; cells of 30000
    // are never used.
    Lattice l(3, {{0, 0, 'a', 20000, {}}, {1, 1, 'b', 20000, {}}, {1, 2, 'q', 9000, {}},
                  {2, 2, 'c', 30000, {}}, {0, 2, 'w', 29000, {}}});
    SEG_PATH_ARRAY* p = lattice::SEG_SearchPaths(&latin, l.cells.data(), nullptr, 3, kSegPathsPerWord);
    ASSERT_NE(nullptr, p);
    // Both score beyond the cap (32767); the shorter one is preferred.
    EXPECT_EQ(u"w", Read(p));
    EXPECT_EQ(u"aq", Read(p, 1));
    EXPECT_EQ(32767, p->nScore[0]);
    EXPECT_EQ(nullptr, p->pPath[2]);
    for (SEG_SPAN_NODE* n : p->pPath) SEG_FreeSegmentList(n);
    varnel::Memory::Deallocate(p);
  }
  {
    // Equal means leave the open list in insertion order: the one-span
    // reading of both segments goes in before "ab" is complete.
    Lattice l(2, {{0, 0, 'a', 40, {}}, {1, 1, 'b', 40, {}}, {0, 1, 'w', 40, {}}});
    SEG_PATH_ARRAY* p = lattice::SEG_SearchPaths(&latin, l.cells.data(), nullptr, 2, kSegPathsPerWord);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(u"w", Read(p));
    EXPECT_EQ(u"ab", Read(p, 1));
    for (SEG_SPAN_NODE* n : p->pPath) SEG_FreeSegmentList(n);
    varnel::Memory::Deallocate(p);
  }
}

void FreePathArray(SEG_PATH_ARRAY* paths) { EXPECT_EQ(1, SEG_FreeSegmentLists(paths, kSegPathsPerWord + 1)); }

// The language steps after the search. In a kana mode the best path's
// characters get their small forms first where they are small for their
// place among their neighbours.
TEST(TarvoLatticePaths, KanaModeAddsSmallFormsOnTheBestPath) {
  const INK_BOX tall0{0, 0, 80, 100};
  const INK_BOX low1{60, 90, 150, 100};  // 40% of the height, in the lower part
  const INK_BOX tall2{0, 160, 240, 100};
  const struct {
    uint32_t mode;
    std::u16string expected;  // codes of span (1, 1) after the search
  } rows[] = {
      {RECOG_MODE_HIRAGANA, u"\u3063\u3064"},  // っ つ
      {RECOG_MODE_KATAKANA, u"\u3063\u3064"},
      {0, u"\u3064"},                         // no kana bit: untouched
  };
  for (const auto& row : rows) {
    Lattice l(3, {{0, 0, 0x304B, 40, tall0}, {1, 1, 0x3064, 40, low1}, {2, 2, 0x3066, 40, tall2},
                  {0, 1, 0x3042, 90, {}}});
    RECOG_CONTEXT context{};
    context.nRecogMode = row.mode;
    context.nCandidate = 20;
    SEG_PATH_ARRAY* p = lattice::SEG_SearchPaths(&context, l.cells.data(), nullptr, 3, kSegPathsPerWord);
    ASSERT_NE(nullptr, p);
    const RECOG_RESULT& middle = *SEG_CellAt(l.cells.data(), 1, 1, 3)->pResult;
    std::u16string codes;
    for (int16_t k = 0; k < middle.nCand; ++k) codes += static_cast<char16_t>(middle.udCandList[k].unCode);
    EXPECT_EQ(row.expected, codes) << std::hex << row.mode;
    EXPECT_EQ(middle.udCandList[0].nScore, middle.udCandList[middle.nCand - 1].nScore);
    // The tall characters keep their one reading.
    EXPECT_EQ(1, SEG_CellAt(l.cells.data(), 0, 0, 3)->pResult->nCand);
    EXPECT_EQ(1, SEG_CellAt(l.cells.data(), 2, 2, 3)->pResult->nCand);
    FreePathArray(p);
  }
}

// In the letter modes the spans of the found paths are placed in the writing
// area by their segments' boxes: a comma written high up reads as an
// apostrophe first, in the lists the line's words are written with. The path
// order and scores stay.
TEST(TarvoLatticePaths, LetterModeChecksSpansAgainstTheWritingArea) {
  tarvo::testing::Engine engine;  // writing area: top 0, bottom 300
  engine.Configure(0x2);
  INK_BOX boxes[2] = {{100, 0, 80, 250}, {}};
  int16_t boundaries[3] = {0, 1, 2};
  SEGMENTATION segmentation{2, boundaries, boxes};
  const struct {
    const char* name;
    uint32_t mode;
    INK_BOX comma;  // box of segment 1
    bool area;      // settings with a writing area
    uint16_t first;
  } rows[] = {
      {"high comma, lower case", RECOG_MODE_LOWER, {20, 90, 100, 40}, true, '\''},
      {"high comma, upper case", RECOG_MODE_UPPER, {20, 90, 100, 40}, true, '\''},
      {"low comma", RECOG_MODE_LOWER, {230, 90, 100, 250}, true, ','},
      {"symbols only", RECOG_MODE_SYMBOL, {20, 90, 100, 40}, true, ','},
      {"no writing area", RECOG_MODE_LOWER, {20, 90, 100, 40}, false, ','},
  };
  for (const auto& row : rows) {
    boxes[1] = row.comma;
    if (row.area) {
      engine.Configure(0x2);
    } else {
      TarvoReleaseState(&engine);
    }
    Lattice l(2, {{0, 0, 'a', 40, {}}, {1, 1, ',', 40, {}}, {0, 1, 'd', 80, {}}});
    RECOG_RESULT& comma = l.lists[1];
    comma.nCand = 2;
    comma.udCandList[1].unCode = '\'';
    comma.udCandList[1].nScore = 45;
    RECOG_CONTEXT context{};
    context.nRecogMode = row.mode;
    context.nCandidate = 20;
    SEG_HYPOTHESIS word{2, &segmentation, l.cells.data()};
    RECOG_RESULT out[4] = {};
    ASSERT_EQ(2, SEG_RecognizeSegmentations(&context, &word, 1, out, 4)) << row.name;
    EXPECT_EQ('a', out[0].udCandList[0].unCode) << row.name;
    EXPECT_EQ(row.first, out[1].udCandList[0].unCode) << row.name;
    EXPECT_EQ(2, out[1].nCand) << row.name;
    ASSERT_NE(nullptr, _pudWordPaths[0]);
    EXPECT_EQ(400, _pudWordPaths[0]->nScore[0]) << row.name;
    SEG_FreeWordPaths();
  }
}

TEST(TarvoLatticePaths, WordsAreWrittenWithSpaces) {
  RECOG_CONTEXT context{};
  const INK_BOX boxA{0, 0, 20, 30};
  const INK_BOX boxB{2, 25, 45, 31};
  Lattice w1(2, {{0, 0, 'a', 40, boxA}, {1, 1, 'b', 40, boxB}});
  Lattice w2(1, {{0, 0, '7', 30, {0, 100, 120, 30}}});
  Lattice w3(1, {{0, 0, 'z', 30, {}}});
  std::vector<SEG_HYPOTHESIS> words = {w1.Word(), w2.Word(), w3.Word()};
  RECOG_RESULT out[64] = {};
  ASSERT_EQ(6, SEG_RecognizeSegmentations(&context, words.data(), 3, out, 64));
  std::u16string read;
  for (int k = 0; k < 6; ++k) read += static_cast<char16_t>(out[k].udCandList[0].unCode);
  EXPECT_EQ(u"ab 7 z", read);
  EXPECT_EQ(1, out[2].nCand);
  EXPECT_EQ(2, out[2].udCandList[0].udBox.top);
  EXPECT_EQ(46, out[2].udCandList[0].udBox.left);
  EXPECT_EQ(47, out[2].udCandList[0].udBox.right);
  EXPECT_EQ(31, out[2].udCandList[0].udBox.bottom);
  // max bounds the lists.
  RECOG_RESULT few[3] = {};
  EXPECT_EQ(3, SEG_RecognizeSegmentations(&context, words.data(), 3, few, 3));

  // A word whose best path holds an unreadable span ends the line there,
  // keeping the words before it but not the space written for it.
  w2.lists[0].nCand = 0;
  RECOG_RESULT cut[64] = {};
  EXPECT_EQ(2, SEG_RecognizeSegmentations(&context, words.data(), 3, cut, 64));
  EXPECT_EQ('a', cut[0].udCandList[0].unCode);
  EXPECT_EQ('b', cut[1].udCandList[0].unCode);
  EXPECT_EQ(0, cut[2].nCand);
  EXPECT_EQ(0, cut[2].udCandList[0].unCode);
  // A word without any path also ends the line.
  w2.lists[0].nCand = 1;
  SEG_CellAt(w2.cells.data(), 0, 0, 1)->pResult = nullptr;
  RECOG_RESULT none[64] = {};
  EXPECT_EQ(2, SEG_RecognizeSegmentations(&context, words.data(), 3, none, 64));
  EXPECT_EQ(0, none[2].nCand);
  // The first word alone: nothing to take back.
  RECOG_RESULT first[64] = {};
  EXPECT_EQ(0, SEG_RecognizeSegmentations(&context, words.data() + 1, 2, first, 64));
  SEG_FreeWordPaths();
}

TEST(TarvoLatticePaths, OnlyTwentyWordsAreSearched) {
  RECOG_CONTEXT context{};
  std::deque<Lattice> lattices;
  std::vector<SEG_HYPOTHESIS> words;
  for (int w = 0; w < 21; ++w) {
    lattices.emplace_back(1, std::vector<Lattice::Span>{{0, 0, static_cast<uint16_t>('a' + w), 30, {}}});
    words.push_back(lattices.back().Word());
  }
  RECOG_RESULT out[64] = {};
  EXPECT_EQ(39, SEG_RecognizeSegmentations(&context, words.data(), 21, out, 64));
  EXPECT_EQ('t', out[38].udCandList[0].unCode);
  EXPECT_EQ(0, out[39].nCand);
  SEG_FreeWordPaths();
}


// A cell of a span comparison: one candidate with its box.
struct SpanCell {
  RECOG_RESULT list;
  SEG_CELL cell;
  SpanCell(uint16_t code, int16_t score, INK_BOX box) : list(OneCode(code, score, box)), cell{&list, score, 0} {}
};

TEST(TarvoSpanCosts, LimitsAndDoubleConsonants) {
  RECOG_CONTEXT korean{};
  RECOG_CONTEXT script{};
  script.nClassMask = 0x1;
  EXPECT_EQ(50, HANGUL_ConfidentLimit(&korean, 0xAC00, 70));
  EXPECT_EQ(44, HANGUL_ConfidentLimit(&korean, 0x3131, 70));
  EXPECT_EQ(65, HANGUL_ConfidentLimit(&korean, 0xAC00, 96));
  EXPECT_EQ(64, HANGUL_ConfidentLimit(&korean, 0x3131, 96));
  EXPECT_EQ(50, HANGUL_ConfidentLimit(&script, 0x3131, 70));
  EXPECT_EQ(65, HANGUL_ConfidentLimit(&script, 0x3131, 96));
  for (char16_t c : std::u16string(u"ㄲㄳㄵㄶㄸㄺㄻㄼㄽㄾㄿㅀㅃㅄㅆㅉ")) EXPECT_TRUE(HANGUL_IsDoubleConsonant(c)) << int(c);
  for (char16_t c : std::u16string(u"ㄱㄴㄷㄹㅁㅂㅅㅇㅈㅎㅏ가")) EXPECT_FALSE(HANGUL_IsDoubleConsonant(c)) << int(c);
}

TEST(TarvoSpanCosts, TwoSegmentComparisons) {
  RECOG_CONTEXT context{};
  const struct {
    const char* name;
    uint16_t p0, l0, q0;
    int16_t psc, lsc, qsc;
    INK_BOX pBox, lBox, qBox;
    int32_t expected;
    int16_t leftAfter;  // L's best score afterwards
  } cases[] = {
      // Parts far apart: two characters.
      {"wide gap", 0xAC00, 0x3131, 0x314F, 40, 40, 50, {0, 0, 100, 50}, {0, 0, 10, 50}, {0, 70, 100, 50}, 90, 40},
      // Two close ㄱ read as ㄲ: the pair's cost is lowered to 2/5 of the parts.
      {"close double", 0x3132, 0x3131, 0x3131, 60, 40, 40, {0, 0, 80, 60}, {0, 0, 40, 60}, {0, 40, 80, 60}, 32, 40},
      // The same pair far enough apart keeps the parts' sum.
      {"apart double", 0x3132, 0x3131, 0x3131, 60, 40, 40, {0, 0, 80, 60}, {0, 0, 30, 60}, {0, 50, 80, 60}, 80, 40},
      // 가 over a gap of 30 % of its width: the parts win.
      {"syllable apart", 0xAC00, 0x3131, 0x314F, 40, 30, 30, {0, 0, 100, 100}, {60, 0, 35, 100}, {20, 65, 100, 100},
       60, 30},
      // Close together: the syllable's cost falls, and the confident syllable
      // doubles its left part's score.
      {"syllable close", 0xAC00, 0x3131, 0x314F, 40, 30, 30, {0, 0, 100, 100}, {60, 0, 45, 100}, {20, 55, 100, 100},
       24, 60},
  };
  for (const auto& c : cases) {
    SpanCell P(c.p0, c.psc, c.pBox), L(c.l0, c.lsc, c.lBox), Q(c.q0, c.qsc, c.qBox);
    EXPECT_EQ(c.expected, HANGUL_CompareTwoSegmentSpan(&context, &P.cell, &L.cell, &Q.cell)) << c.name;
    EXPECT_EQ(c.leftAfter, L.list.udCandList[0].nScore) << c.name;
  }
}

TEST(TarvoSpanCosts, RevisedCostsAreCapped) {
  RECOG_CONTEXT context{};
  Lattice l(2, {{0, 0, 0x3131, 20000, {0, 0, 10, 50}}, {1, 1, 0x314F, 20000, {0, 90, 100, 50}},
                {0, 1, 0xAC00, 40, {0, 0, 100, 50}}});
  HANGUL_ReviseSpanCosts(&context, l.cells.data(), 2, 60);
  EXPECT_EQ(30000, SEG_CellAt(l.cells.data(), 0, 1, 2)->nCost);
  EXPECT_EQ(30000, l.lists[2].udCandList[0].nScore);
}


// One span of one segment and one stroke from (0, 0) to (w, h), read both
// ways.
uint16_t ReconcileOne(int16_t w, int16_t h, uint16_t s0, int16_t ssc, uint16_t j0, int16_t jsc, int16_t* score) {
  static INK_DATA ink;
  ink = INK_DATA{};
  ink.nStrokes = 1;
  ink.nPoints = 2;
  ink.nStrokeEnd[1] = 2;
  ink.udPoint[1].nX = w;
  ink.udPoint[1].nY = h;
  SEG_CELL cell{};
  const int16_t boundaries[2] = {0, 1};
  const INK_BOX box{0, 0, w, h};
  CHAR_INK_DATA working{};
  const RECOG_RESULT S = s0 != 0 ? OneCode(s0, ssc) : RECOG_RESULT{};
  const RECOG_RESULT J = j0 != 0 ? OneCode(j0, jsc) : RECOG_RESULT{};
  const RECOG_RESULT out = HANGUL_ReconcileSpan(box, &cell, &ink, boundaries, &working, S, J, 1, 0, 0, 60);
  *score = out.nCand > 0 ? out.udCandList[0].nScore : -1;
  return out.nCand > 0 ? out.udCandList[0].unCode : 0;
}

TEST(TarvoSpanReadings, SyllableOrJamo) {
  const struct {
    const char* name;
    int16_t w, h;
    uint16_t s0;
    int16_t ssc;
    uint16_t j0;
    int16_t jsc;
    uint16_t expected;
    int16_t score;
  } cases[] = {
      // A syllable reading that is no syllable stands unless the jamo reads
      // at less than half its score.
      {"symbol kept", 60, 60, 'A', 50, 0x3147, 30, 'A', 50},
      {"symbol loses", 60, 60, 'A', 50, 0x3147, 20, 0x3147, 20},
      // A flat ㅡ more than twice as wide as high stays ㅡ.
      {"flat eu", 100, 10, 0xADF8, 50, 0x3161, 40, 0x3161, 40},
      // A jamo reading of 119 or more never survives a syllable reading.
      {"jamo 118", 60, 60, 0xAC00, 200, 0x3131, 118, 0x3131, 118},
      {"jamo 119", 60, 60, 0xAC00, 200, 0x3131, 119, 0xAC00, 200},
      // A close syllable wins over its jamo reading.
      {"close syllable", 60, 60, 0xAC00, 50, 0x3131, 118, 0xAC00, 50},
      // Only a jamo reading: kept when fit, rejected when not.
      {"jamo alone", 60, 60, 0, 0, 0x3131, 40, 0x3131, 40},
      {"tall jamo alone", 10, 60, 0, 0, 0x3131, 40, 0, -1},
  };
  for (const auto& c : cases) {
    int16_t score = 0;
    EXPECT_EQ(c.expected, ReconcileOne(c.w, c.h, c.s0, c.ssc, c.j0, c.jsc, &score)) << c.name;
    EXPECT_EQ(c.score, score) << c.name;
  }
}

}  // namespace tarvo_hangul_paths_test
