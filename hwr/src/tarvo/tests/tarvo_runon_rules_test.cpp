// Rules of the run-on word recognizer: confident letters whose strokes
// overlap as written, 9 or 0 with a stacked stroke read as 8, bars beside
// other strokes penalised as marks, and a word's case decided by the sizes
// of its letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/tarvo/common/word.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"

namespace tarvo_runon_rules_test {

using namespace tarvo;

// The stroke record of a piece whose strokes have the given boxes.
STROKE_DATA Piece(const std::vector<INK_BOX>& boxes) {
  STROKE_DATA d{};
  d.ucStrokes = static_cast<uint8_t>(boxes.size());
  int16_t top = 32767, bottom = -32768;
  for (size_t k = 0; k < boxes.size(); ++k) {
    STROKE_ITEM& s = d.udStroke[k];
    s.nMinX = boxes[k].left;
    s.nMaxX = boxes[k].right;
    s.nMinY = boxes[k].top;
    s.nMaxY = boxes[k].bottom;
    top = std::min(top, s.nMinY);
    bottom = std::max(bottom, s.nMaxY);
  }
  d.nMinY = top;
  d.nMaxY = bottom;
  d.nSize = static_cast<int16_t>(bottom - top);
  return d;
}

void SetFirst(uint16_t code, int32_t distance) {
  for (RUNON_LETTER& l : _udRunOnLetters) {
    l.unCode = kRejectCode;
    l.nDistance = 5000;
  }
  _udRunOnLetters[0].unCode = code;
  _udRunOnLetters[0].nDistance = distance;
  _udRunOnLetters[1].unCode = 'x';
  _udRunOnLetters[1].nDistance = distance + 100;
}

TEST(TarvoRunOnRules, ConfidenceRules) {
  using tarvo::testing::Box;
  RECOG_CONTEXT context{};
  context.nCandidate = 5;
  context.nRecogMode = RECOG_MODE_LETTERS | RECOG_MODE_DIGIT;
  CHAR_INK_DATA piece{};
  const INK_BOX none{};
  const struct {
    const char* name;
    uint16_t code;
    int32_t distance;
    std::vector<INK_BOX> strokes;
    uint16_t previousPiece, previousStroke;
    INK_BOX previousBox, box;
    uint16_t wantCode;
    int32_t wantDistance;
  } rows[] = {
      // A two-stroke t whose strokes overlap by 40 percent is confident; by
      // 30 percent it is not (the threshold of t is 33).
      {"t 40%", 't', 600, {Box(0, 0, 100, 100), Box(60, 0, 160, 100)}, ' ', 5, none, none, 't', 32},
      {"t 30%", 't', 600, {Box(0, 0, 100, 100), Box(70, 0, 170, 100)}, ' ', 5, none, none, 't', 600},
      // Other letters need more than half; far letters stay.
      {"A 60%", 'A', 800, {Box(0, 0, 100, 100), Box(40, 0, 140, 100)}, ' ', 5, none, none, 'A', 32},
      {"A far", 'A', 900, {Box(0, 0, 100, 100), Box(40, 0, 140, 100)}, ' ', 5, none, none, 'A', 900},
      // The near rule: D's second stroke starts left of the first's right.
      {"D near", 'D', 700, {Box(0, 0, 10, 100), Box(5, 0, 80, 100)}, ' ', 5, none, none, 'D', 32},
      {"D apart", 'D', 700, {Box(0, 0, 10, 100), Box(30, 0, 80, 100)}, ' ', 5, none, none, 'D', 700},
      // 0 then a stroke stacked on it, overlapping by 60 percent: 8.
      {"0 and a stacked stroke", 'b', 700, {Box(0, 0, 100, 90), Box(40, 100, 140, 200)}, '0', '0',
       Box(0, 100, 100, 200), Box(40, 0, 140, 90), '8', 32},
      {"0 beside a stroke", 'b', 700, {Box(0, 0, 100, 90), Box(40, 100, 140, 200)}, '0', '0',
       Box(0, 100, 100, 200), Box(90, 0, 190, 90), 'b', 700},
  };
  for (const auto& row : rows) {
    STROKE_DATA data = Piece(row.strokes);
    _pudStrokeData = &data;
    SetFirst(row.code, row.distance);
    RUNON_CheckPairRules(1, static_cast<int16_t>(row.strokes.size() - 1), &context, &piece, row.previousPiece,
                         row.previousBox, row.box, row.previousStroke);
    EXPECT_EQ(row.wantCode, _udRunOnLetters[0].unCode) << row.name;
    EXPECT_EQ(row.wantDistance, _udRunOnLetters[0].nDistance) << row.name;
  }
  _pudStrokeData = &_udStrokeData;
}

TEST(TarvoRunOnRules, BarBesideAnotherStrokeCostsMore) {
  RECOG_CONTEXT context{};
  context.nCandidate = 5;
  context.nRecogMode = RECOG_MODE_LETTERS;
  context.nLangMask1 = kLangVietnamese;
  // Stroke 1 is a bar of height 100; stroke 0 ends 2 units left of it, or
  // 40 units left of it.
  for (const int gap : {2, 40}) {
    INK_DATA ink{};
    tarvo::testing::FillInk(&ink, {{{0, 40}, {50, 100}, {100 - gap, 40}}, {{100, 0}, {100, 50}, {100, 100}}});
    STROKE_DATA data = Piece({tarvo::testing::Box(100, 0, 100, 100)});
    _pudStrokeData = &data;
    SetFirst('l', 400);
    RUNON_CheckAccentRules(1, 0, &context, &ink, RUNON_GetMaxStrokeHeight(&ink), 'o');
    EXPECT_EQ(gap == 2 ? 700 : 400, _udRunOnLetters[0].nDistance) << gap;
    EXPECT_EQ(gap == 2 ? 800 : 500, _udRunOnLetters[1].nDistance) << gap;
  }
  // A piece far smaller than the tallest stroke is a mark.
  INK_DATA ink{};
  tarvo::testing::FillInk(&ink, {{{0, 0}, {0, 100}}, {{50, 50}, {51, 51}}});
  STROKE_DATA data = Piece({tarvo::testing::Box(50, 50, 51, 51)});
  _pudStrokeData = &data;
  SetFirst('o', 400);
  RUNON_CheckAccentRules(1, 0, &context, &ink, RUNON_GetMaxStrokeHeight(&ink), 'l');
  EXPECT_EQ(1000, _udRunOnLetters[0].nDistance);
  _pudStrokeData = &_udStrokeData;
}

// A word of one-stroke letters with the given codes and stroke boxes.
struct SizedWord {
  RUNON_LETTER word{};
  RUNON_LETTER_BOXES boxes{};
  SizedWord(const std::u16string& text, const std::vector<std::pair<int, int>>& tops_bottoms) {
    boxes.nStrokes = static_cast<int16_t>(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      word.unCharacters[i] = text[i];
      word.ucStrokeCounts[i] = 1;
      boxes.udStroke[i].nTop = static_cast<int16_t>(tops_bottoms[i].first);
      boxes.udStroke[i].nBottom = static_cast<int16_t>(tops_bottoms[i].second);
    }
  }
  std::u16string Text() const {
    std::u16string s;
    for (int i = 0; word.unCharacters[i] != 0; ++i) s.push_back(static_cast<char16_t>(word.unCharacters[i]));
    return s;
  }
};

TEST(TarvoRunOnRules, CaseBySize) {
  RECOG_CONTEXT context{};
  context.nCandidate = 5;
  context.nRecogMode = RECOG_MODE_LETTERS;
  STROKE_DATA one = Piece({tarvo::testing::Box(0, 0, 10, 10)});
  _pudStrokeData = &one;
  const struct {
    const char* name;
    std::u16string word;
    std::vector<std::pair<int, int>> boxes;
    uint16_t pattern;
    uint16_t split;
    std::u16string want;
  } rows[] = {
      // The x-height letters u and n put the top line at 0 and the base at
      // 100: a first letter taller than that is a capital, a short capital
      // lower-case.
      {"tall first", u"sun", {{-30, 100}, {50, 100}, {50, 100}}, 1, 0, u"Sun"},
      {"short first", u"Sun", {{60, 100}, {50, 100}, {50, 100}}, 1, 0, u"sun"},
      {"plain first", u"sun", {{50, 100}, {50, 100}, {50, 100}}, 1, 0, u"sun"},
      // A short h outside the checked range is an n.
      {"short h", u"shn", {{50, 100}, {70, 100}, {50, 100}}, 1, 0, u"snn"},
      // Capitals: a later case-alike letter as low as the first's lower part
      // lowers the rest.
      {"capitals low", u"POX", {{0, 100}, {60, 100}, {60, 100}}, 2, 0, u"Pox"},
      {"capitals even", u"POX", {{0, 100}, {0, 100}, {0, 100}}, 2, 0, u"POX"},
  };
  for (const auto& row : rows) {
    SizedWord w(row.word, row.boxes);
    RUNON_ApplyCaseBySize(&context, w.boxes, row.pattern, &w.word, row.split,
                          static_cast<uint16_t>(row.word.size()));
    EXPECT_EQ(row.want, w.Text()) << row.name;
  }
  _pudStrokeData = &_udStrokeData;
}

}  // namespace tarvo_runon_rules_test
