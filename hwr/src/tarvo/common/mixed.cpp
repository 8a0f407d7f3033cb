// Mixed-class lines: every run of a word's segments is read class by class
// (letters, digits, then symbols or the auxiliary class), each with its own
// mode, and scored against its neighbours; the best split of each word is the
// line's reading.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/common/hangul.h"
#include "hwr/src/tarvo/common/line.h"
#include "hwr/src/tarvo/common/seg_paths.h"
#include "hwr/src/tarvo/common/segmentation.h"
#include "hwr/src/tarvo/common/word.h"

namespace tarvo {
namespace {

// Removed from the mode before each pass, so a pass runs with only the class bits it is given.
constexpr uint32_t kMixedClassBits = 0x020003C0;

bool MixedIsAllowed(const RECOG_CONTEXT* context, uint16_t code) { return CHAR_IsCandidateAllowed(context, code); }

void MixedAppend(RECOG_RESULT* list, uint16_t code, int16_t score, const INK_BOX& box) {
  // A full list drops the new entry silently. Entries go at the end without sorting, so the caller
  // has to append in score order.
  if (list->nCand >= kMaxCandidates) return;
  CAND_ITEM& entry = list->udCandList[list->nCand++];
  entry = CAND_ITEM{};
  entry.unCode = code;
  entry.nScore = score;
  entry.udBox = box;
}

// Merges one mark into the scratch list with the given score.
void MixedMergeMark(RECOG_RESULT* scratch, uint16_t code, int16_t score) {
  // The mark gets no box here; SEG_RecognizeSegmentRun later gives every candidate the box of the
  // run.
  RECOG_RESULT mark{};
  CAND_ClearList(&mark);
  mark.nCand = 1;
  mark.udCandList[0].unCode = code;
  mark.udCandList[0].nScore = score;
  CAND_MergeLists(scratch, &mark);
}

// Makes sure small marks are offered when only their look-alikes were read. The rows run in order,
// and that matters: the last one accepts ',' as a look-alike, which the first may just have added.
void MixedApplyMarkRules(const RECOG_CONTEXT* context, RECOG_RESULT* scratch) {
  static constexpr uint16_t kComma[] = {'/', ')', '}', '>', '\'', 0x60, '\\'};
  static constexpr uint16_t kGrave[] = {'\\'};
  static constexpr uint16_t kQuote[] = {'/', ')', '(', '{', '}', '<', '>', ','};
  const struct {
    uint16_t mark;
    const uint16_t* alikes;
    size_t count;
  } rows[] = {{',', kComma, std::size(kComma)}, {0x60, kGrave, std::size(kGrave)}, {'\'', kQuote, std::size(kQuote)}};
  for (const auto& row : rows) {
    if (!MixedIsAllowed(context, row.mark)) continue;
    bool anyAllowed = false;
    for (size_t k = 0; k < row.count; ++k) anyAllowed = anyAllowed || MixedIsAllowed(context, row.alikes[k]);
    if (!anyAllowed) {
      // With no look-alike allowed there is nothing to measure against, so the mark joins with a
      // fixed, weak score of 400.
      MixedMergeMark(scratch, row.mark, 400);
      continue;
    }
    for (int16_t i = 0; i < scratch->nCand; ++i) {
      const uint16_t code = scratch->udCandList[i].unCode;
      // A mark already listed ahead of its look-alikes needs no help.
      if (code == row.mark) break;
      if (std::find(row.alikes, row.alikes + row.count, code) != row.alikes + row.count) {
        // The mark follows 50 behind the first look-alike: ')' at 60 brings in ',' at 110. The
        // loop must stop here, since the merge changes the list it walks.
        MixedMergeMark(scratch, row.mark, static_cast<int16_t>(scratch->udCandList[i].nScore + 50));
        break;
      }
    }
  }
}

}  // namespace

// Only adds mode bits for the classes asked for; bits already set stay.
void CHAR_ApplyClassMask(RECOG_CONTEXT* context) {
  for (const auto& f : kClassModeBits) {
    if ((context->nClassMask & f.flag) != 0) context->nRecogMode |= f.bit;
  }
}

// Applies only when letters are read as well. Lower scores are better, so adding 200 moves this
// digit list behind competing letter readings.
void CAND_PenaliseOneStrokeFive(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, RECOG_RESULT* list) {
  if (list->nCand < 1 || (context->nRecogMode & RECOG_MODE_LETTERS) == 0) return;
  if (list->udCandList[0].unCode == '5' && ink->nStrokes == 1) CAND_AddScore(list, 200);
}

// Runs one recognizer pass per requested class and merges the results into the list. Letters and
// digits can both run; of symbols, the auxiliary class and the plain pass, the first one requested
// runs alone.
int16_t CHAR_RecognizeByClass(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, RECOG_RESULT* list,
                              const INK_BOX& box, int16_t w) {
  const int32_t width = box.right - box.left;
  const int32_t height = box.bottom - box.top;
  const uint32_t flags = context->nClassMask;
  RECOG_RESULT scratch;
  auto pass = [&](uint32_t bits) {
    // Works on a copy, so the caller's mode survives. The copy is returned because later rules
    // need the mode the pass ran with.
    RECOG_CONTEXT local = *context;
    local.nRecogMode = (local.nRecogMode & ~kMixedClassBits) | bits;
    CHAR_RecognizeLatinArabic(&local, ink, &scratch);
    return local;
  };
  // Ink at least four times as wide as high is not tried as a letter or digit: a 40 by 10 box is
  // left out, and so is any box of height 0.
  if ((flags & (8 | 16)) != 0 && width < 4 * height) {
    pass(RECOG_MODE_LETTERS);
    CAND_MergeLists(list, &scratch);
  }
  if ((flags & 32) != 0 && width < 4 * height) {
    const RECOG_CONTEXT local = pass(RECOG_MODE_DIGIT);
    // The rule reads the line's letter bits, which the digit pass removed.
    RECOG_CONTEXT line = local;
    line.nRecogMode |= context->nRecogMode & RECOG_MODE_LETTERS;
    CAND_PenaliseOneStrokeFive(&line, ink, &scratch);
    CAND_MergeLists(list, &scratch);
  }
  if ((flags & 128) != 0) {
    const RECOG_CONTEXT local = pass(RECOG_MODE_SYMBOL);
    if (w > 7 && scratch.nCand > 0) {
      const INK_BOX& first = scratch.udCandList[0].udBox;
      const int32_t h = first.bottom - first.top;
      const int32_t wd = first.right - first.left;
      // Ink larger than half the reference width both ways is too big for a quote or comma. With w
      // = 20, both sides must exceed 10 before such marks lose 400, capped at 5000.
      if (2 * h > w && 2 * wd > w) {
        for (int16_t i = 0; i < scratch.nCand; ++i) {
          const uint16_t c = scratch.udCandList[i].unCode;
          if (c == '\'' || c == '"' || c == ',' || c == 0x60) {
            scratch.udCandList[i].nScore = static_cast<int16_t>(std::min(scratch.udCandList[i].nScore + 400, 5000));
          }
        }
      }
      // The mark rules apply to one stroke of at most two thirds of the reference width each way,
      // so 20 or less for w = 30. They can add entries, hence the sort that follows.
      if (ink->nStrokes == 1 && 3 * h <= 2 * w && 3 * wd <= 2 * w) {
        MixedApplyMarkRules(&local, &scratch);
        CAND_SortByScore(scratch.udCandList, scratch.nCand);
      }
    }
    CAND_MergeLists(list, &scratch);
  } else if ((flags & 64) != 0) {
    pass(RECOG_MODE_AUX);
    CAND_MergeLists(list, &scratch);
  } else if ((flags & 3) != 0) {
    pass(0);
    CAND_MergeLists(list, &scratch);
  }
  // The zero group shares the score of its first member.
  bool changed = false;
  int16_t zero = -1;
  for (int16_t i = 0; i < list->nCand; ++i) {
    const uint16_t c = list->udCandList[i].unCode;
    if (c != '0' && c != 'O' && c != 'o') continue;
    if (zero < 0) {
      // The first member found sets the score for the others: with '0' at 45 and 'O' at 60, 'O'
      // also becomes 45. The list is sorted again only if a score changed.
      zero = i;
    } else if (c != list->udCandList[zero].unCode && list->udCandList[i].nScore != list->udCandList[zero].nScore) {
      list->udCandList[i].nScore = list->udCandList[zero].nScore;
      changed = true;
    }
  }
  if (changed) CAND_SortByScore(list->udCandList, list->nCand);
  return list->nCand > 0 ? 1 : 0;
}

// Reads segments i to j as one character. Each recognizer the mode allows adds to the list, then
// the mixed-class check sees the merged result. Returns 0 when nothing was read.
int16_t SEG_RecognizeSegmentRun(RECOG_CONTEXT* context, const INK_DATA* ink, const SEGMENTATION* s, int16_t i,
                                int16_t j, CHAR_INK_DATA* working, STROKE_DATA* strokes, RECOG_RESULT* list,
                                int16_t w) {
  CAND_ClearList(list);
  // Boundary k is the first stroke of segment k, so the inclusive range i..j ends at boundary j +
  // 1.
  const int16_t count = static_cast<int16_t>(s->pnBoundary[j + 1] - s->pnBoundary[i]);
  INK_BOX box;
  INK_GetStrokeRangeBox(&box, s, i, j);
  const int32_t bw = box.right - box.left;
  const int32_t bh = box.bottom - box.top;
  // A single tiny stroke is settled as a dot without running any recognizer.
  if ((context->nRecogMode & RECOG_MODE_SYMBOL) != 0 && count == 1 && bh < 8 && bw < 8) {
    MixedAppend(list, '.', 40, box);
    // Under 4 units both ways only the dot is offered. Slightly larger dots also get comma and
    // quotes if more than one candidate is wanted.
    if ((bh < 4 && bw < 4) || context->nCandidate < 2) return 1;
    for (const uint16_t mark : {static_cast<uint16_t>(','), static_cast<uint16_t>('\''), static_cast<uint16_t>(0x60)}) {
      if (list->nCand >= context->nCandidate) break;
      if (!CHAR_IsCandidateAllowed(context, mark)) continue;
      // Each mark scores 3 more than the entry before it, so if all are allowed the list reads 40,
      // 43, 46, 49 and stays in order.
      MixedAppend(list, mark, static_cast<int16_t>(list->udCandList[list->nCand - 1].nScore + 3), box);
    }
    return 1;
  }
  if (!INK_CopyStrokeRange(ink, s->pnBoundary[i], s->pnBoundary[j + 1], working)) return 0;
  if (count < 7 && (context->nClassMask & 0x3FB) != 0 && CHAR_RecognizeByClass(context, working, list, box, w) != 0) {
    CAND_CalibrateScores(list, count);
  }
  if ((context->nRecogMode & RECOG_MODE_KANA) != 0) {
    RECOG_RESULT scratch{};
    CAND_ClearList(&scratch);
    if (KANA_Recognize(context, working, &scratch, strokes) != 0 && scratch.nCand > 0) {
      CAND_CalibrateKanaScores(&scratch, working->nStrokes);
      CAND_MergeLists(list, &scratch);
    }
  }
  // What the syllable recognizer leaves for the look-alike checks.
  SyllableTrace trace{};
  // Neither side may reach four times the other, which also leaves out boxes with a zero side.
  if ((context->nRecogMode & (RECOG_MODE_HANGUL | RECOG_MODE_HANGUL_STROKES)) != 0 && bw < 4 * bh && bh < 4 * bw) {
    RECOG_CONTEXT local = *context;
    local.nRecogMode = (local.nRecogMode & ~(RECOG_MODE_HANGUL_WHOLE | RECOG_MODE_HANGUL_SHORT)) | RECOG_MODE_CODE_UNICODE;
    RECOG_RESULT scratch{};
    CAND_ClearList(&scratch);
    if (HANGUL_Recognize(&local, working, &scratch, &trace) != 0 && scratch.nCand > 0) {
      // When digits are also read, a one-stroke reading led by one of these syllables is moved
      // back by 5, 10 or 20, giving a digit the better chance.
      if ((context->nRecogMode & RECOG_MODE_DIGIT) != 0 && working->nStrokes == 1) {
        const uint16_t first = scratch.udCandList[0].unCode;
        if (first == 0xADF8 || first == 0xB2C8) CAND_AddScore(&scratch, 20);
        else if (first == 0xAD6C) CAND_AddScore(&scratch, 5);
        else if (first == 0xC73C) CAND_AddScore(&scratch, 10);
      }
      // Width to height in percent, with 1 added to both sides so that a flat box does not divide
      // by zero. A box 99 wide and 49 high gives 10000 / 50 = 200.
      const int32_t r = (bw * 100 + 100) / (bh + 1);
      // Wide boxes lose more the wider they are: r = 180 adds 7, r = 200 adds 20 / 4 + 7 = 12, and
      // from 232 on it is a flat 20.
      if (r >= 232) CAND_AddScore(&scratch, 20);
      else if (r > 179) CAND_AddScore(&scratch, (r - 180) / 4 + 7);
      CAND_MergeLists(list, &scratch);
    }
  }
  if ((context->nRecogMode & (RECOG_MODE_HANGUL_WHOLE | RECOG_MODE_HANGUL_SHORT)) != 0 && count < 9) {
    RECOG_CONTEXT local = *context;
    // Drops the bits that the syllable branch above handles, so this pass reads only by the
    // remaining Hangul modes.
    local.nRecogMode &= ~static_cast<uint32_t>(RECOG_MODE_HANGUL | RECOG_MODE_HANGUL_STROKES);
    RECOG_RESULT scratch{};
    CAND_ClearList(&scratch);
    if (HANGUL_RecognizeStrokeRange(&local, ink, s->pnBoundary[i], s->pnBoundary[j + 1], working, &scratch) != 0 &&
        scratch.nCand > 0) {
      CAND_ApplyScoreCurve(&scratch, 0);
      CAND_MergeLists(list, &scratch);
    }
  }
  if (list->nCand < 1) return 0;
  // The recognizers above were given this buffer to work in, so the run's strokes are copied
  // afresh before the final check. If the syllable recognizer did not run, the trace is still all
  // zero.
  INK_CopyStrokeRange(ink, s->pnBoundary[i], s->pnBoundary[j + 1], working);
  HANGUL_CheckMixedClasses(context, working, strokes, list, &trace);
  for (int16_t k = 0; k < list->nCand; ++k) list->udCandList[k].udBox = box;
  return 1;
}

// Fills a matrix in which cell (i, j) holds the reading of segments i to j and its cost, then
// finds the best split. The caller owns the matrix and its lists. Null means no segments or no
// memory.
SEG_CELL* SEG_RecognizeMixedCells(const RECOG_CONTEXT* context, const INK_DATA* ink, const SEGMENTATION* s, int16_t w) {
  if (s == nullptr || s->nSegments < 1) return nullptr;
  const int16_t n = s->nSegments;
  const int16_t* b = s->pnBoundary;
  RECOG_CONTEXT local = *context;
  // Cells keep as many candidates as a list can hold, whatever the caller asked for, so that later
  // ranking has alternatives to combine.
  local.nCandidate = kMaxCandidates;
  const size_t cells = static_cast<size_t>(n + 1) * static_cast<size_t>(n);
  auto* matrix = static_cast<SEG_CELL*>(varnel::Memory::Allocate(sizeof(SEG_CELL) * cells));
  if (matrix == nullptr) return nullptr;
  std::memset(matrix, 0, sizeof(SEG_CELL) * cells);
  // The working buffers are shared globals, so two lines cannot be read at the same time.
  _pudStrokeData = &_udStrokeData;
  std::memset(&_udInkC, 0, sizeof(_udInkC));
  std::memset(&_udStrokeData, 0, sizeof(_udStrokeData));
  auto grow = [&](int16_t i, int16_t j, int32_t t, int16_t side, int16_t limit) {
    return SEG_GrowStrokeGroup(s, i, j, static_cast<int16_t>(t), side, limit) != 0;
  };
  static constexpr uint16_t kStemCodes[] = {'\'', '(', ')', ',', '/', '1', 'I', '\\', 0x60, 'l', '{', '|', '}'};
  for (int16_t i = 0; i < n; ++i) {
    for (int16_t j = i; j < n; ++j) {
      SEG_CELL* cell = SEG_CellAt(matrix, i, j, n);
      cell->pResult = nullptr;
      // Set before any of the exits below, so a run that is skipped or unreadable counts as having
      // no reading.
      cell->nCost = kNoReadingCost;
      // Runs of 17 or more strokes are not read as one character.
      if (b[j + 1] - b[i] >= 17) continue;
      CHAR_INK_DATA probe;
      // The copy only tests whether the strokes fit, before a list is allocated for them.
      if (!INK_CopyStrokeRange(ink, b[i], b[j + 1], &probe)) continue;
      auto* list = static_cast<RECOG_RESULT*>(varnel::Memory::Allocate(sizeof(RECOG_RESULT)));
      if (list == nullptr) {
        SEG_FreeCellMatrix(matrix, n);
        return nullptr;
      }
      if (SEG_RecognizeSegmentRun(&local, ink, s, i, j, &_udInkC, _pudStrokeData, list, w) == 0 || list->nCand < 1) {
        // The list does not belong to the cell yet, so it has to be released on each exit before
        // the assignment below.
        varnel::Memory::Deallocate(list);
        continue;
      }
      // Stores the boundary after the run's last stroke, not the number of strokes. With
      // boundaries 0, 2, 5, the second segment alone stores 5 although it has 3 strokes.
      list->nStrokes = b[j + 1];
      // No reading costs less than 39: a best score of 30 has 9 added to the list. Very good
      // scores therefore do not outweigh the grouping penalties.
      if (list->udCandList[0].nScore < 39) CAND_AddScore(list, 39 - list->udCandList[0].nScore);
      const CAND_ITEM& first = list->udCandList[0];
      int32_t p = 0;
      bool hangulAlone = first.unCode >= 0xAC00 && first.unCode <= 0xD7A3;
      if (hangulAlone) {
        // Looks only at candidates scoring up to 59. One non-Hangul code among them is enough to
        // treat the reading as mixed.
        for (int16_t k = 1; k < list->nCand && list->udCandList[k].nScore <= 59; ++k) {
          const uint16_t c = list->udCandList[k].unCode;
          if (c < 0xAC00 || c > 0xD7A3) {
            hangulAlone = false;
            break;
          }
        }
      }
      // Weak readings and clear syllables face a single test and lose at most 5; the finer tests
      // are for good readings that could be something else.
      if (first.nScore > 59 || hangulAlone) {
        p = grow(i, j, -(w / 5), 0, 16) ? 5 : 0;
      } else {
        const bool near = grow(i, j, w / 10, 0, 16);
        const int32_t q = near ? 5 : 0;
        const int32_t r = near ? 10 : 5;
        p = q;
        bool general = true;
        if (std::find(std::begin(kStemCodes), std::end(kStemCodes), first.unCode) != std::end(kStemCodes)) {
          // Stem-like codes get extra tests because such a stroke is easily a piece of a
          // neighbouring character. Their penalty can reach 10 + 15 + 10 = 35, against 5 + 10 = 15
          // for other codes.
          p = grow(i, j, w / 5, 1, 6) ? r : q;
          if (grow(i, j, -(w / 10), 0, 16)) {
            p += 15;
            if (grow(i, j, -(w / 5), 0, 16)) p += 10;
            // The stem branch has already made the -(w / 5) test, so the common one below must not
            // charge for it twice.
            general = false;
          }
        }
        if (general && grow(i, j, -(w / 5), 0, 16)) p += 10;
      }
      if (p > 0) CAND_AddScore(list, p);
      // A reading that ends above 119 is given up: 110 with a penalty of 15 becomes 125 and the
      // cell stays without a reading, while 119 is kept.
      if (list->nCand < 1 || list->udCandList[0].nScore > 119) {
        varnel::Memory::Deallocate(list);
        continue;
      }
      // The cell owns the list from here on, and its cost is the best score after all penalties.
      cell->pResult = list;
      cell->nCost = list->udCandList[0].nScore;
    }
    // A column without any reading cuts the group.
    SEG_CutAtEmptyColumn(matrix, &i, n);
  }
  SEG_FindBestSplit(matrix, n);
  return matrix;
}

namespace {

// Reads the stroke boxes of the ink into _udStrokeBoxes and sets *ref to the
// reference size of its stroke segments, (2 * larger + smaller) / 3 of their
// mean width and mean large-segment height, and *height to that height;
// false when the ink gives no segments.
bool mixed_ReferenceSize(const RECOG_CONTEXT* context, INK_DATA* ink, int16_t* ref, int16_t* height) {
  int16_t w = 0;
  int16_t h = 0;
  INK_GetStrokeBoxes(_udStrokeBoxes, ink, &w, &h);
  int16_t count = 0;
  SEG_NODE* strokes = ARUNON_BuildStrokeSegments(context, ink, &count);
  if (strokes == nullptr) return false;
  const int16_t meanHeight = SEG_GetMeanLargeSegmentHeight(strokes, h);
  const int16_t meanWidth = SEG_GetMeanSegmentWidth(strokes, w);
  // Both means are taken from this list, so it is released only after the second.
  SEG_FreeNodeList(strokes);
  // The larger side counts double: a mean width of 20 and a mean height of 26 give (52 + 20) / 3 =
  // 24.
  const int32_t larger = std::max(meanWidth, meanHeight);
  const int32_t smaller = std::min(meanWidth, meanHeight);
  *ref = static_cast<int16_t>((2 * larger + smaller) / 3);
  *height = meanHeight;
  return true;
}

}  // namespace

// Frees the segment list, the words' groups and the paths chosen for them.
void SEG_FreeWordGroups(SEG_NODE* list, int16_t words) {
  SEG_FreeNodeList(list);
  SEG_FreeCandidateMatrix(_udSegGroups, words);
  // The groups are shared globals; the count is reset so that released entries are no longer
  // counted.
  _nSegGroups = 0;
  SEG_FreeWordPaths();
}

// Groups strokes into segments and words, reads every run of segments, and assembles the words
// into results. Returns the number of positions used, or 0 without a reading. The caller's context
// is not changed.
int16_t SEG_RecognizeMixedLine(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* results, int16_t positions) {
  if (context == nullptr || ink == nullptr || results == nullptr || positions < 1) return 0;
  RECOG_CONTEXT local = *context;
  CHAR_ApplyClassMask(&local);
  int16_t ref = 0;
  int16_t height = 0;
  if (!mixed_ReferenceSize(&local, ink, &ref, &height)) return 0;
  // Segments that are strokes of one printed letter are first joined; when
  // such a letter leaves the line without a reading, it is read again
  // without.
  for (const bool join : {true, false}) {
    SEG_LINE_TABLE* table = SEG_CreateLineTable();
    if (table == nullptr) return 0;
    // Each attempt starts from its own copy of the stroke boxes, so the second begins with the
    // same boxes as the first.
    std::memcpy(table->udStrokeBox, _udStrokeBoxes, sizeof(table->udStrokeBox));
    // Strokes that overlap form segments; wide gaps between segments cut words.
    int16_t count = 0;
    table->pSegments = SEG_GroupStrokeBoxes(table->udStrokeBox, &local, ink, ref, 0, &count);
    // The count before joining is kept: if joining changes nothing, a second attempt would only
    // repeat the first.
    const int16_t grouped = count;
    if (join) table->pSegments = SEG_JoinLetterSegments(ink, table->pSegments, &count);
    int16_t words = 0;
    if (table->pSegments != nullptr) {
      // The width is at least 1, as it becomes the unit for the size and gap tests in the cells.
      const int16_t charWidth =
          std::max<int16_t>(SEG_GetMeanSegmentWidth(table->pSegments, static_cast<int16_t>(ref / 3)), 1);
      const int16_t gap =
          SEG_WordGapOfLine(&local, table->pSegments,
                            SEG_GetWordGapThreshold(&local, ink, table->pSegments, ref), ref, height);
      const SEG_NODE* node = table->pSegments;
      while (node != nullptr && words < kMaxBlockWords) {
        int16_t segments = 0;
        const SEG_NODE* next = SEG_FindSegmentAt(&local, node, &segments, gap, 0);
        SEGMENTATION* word = SEG_CreateSegmentation(node, segments);
        // Leaving before node advances means the rest of the line counts as cut below. The word
        // count grows only after this check, so all entries up to it have a segmentation.
        if (word == nullptr) break;
        SEG_HYPOTHESIS& entry = table->udHypothesis[words++];
        entry.nSegments = segments;
        entry.pSegmentation = word;
        entry.pCells = SEG_RecognizeMixedCells(&local, ink, word, charWidth);
        node = next;
      }
      // Set afresh for each attempt, before assembly, which can only raise the flag further.
      _bLineCut = node != nullptr;
    }
    int16_t n = 0;
    if (words > 0 && SEG_AllocHypothesisBlocks(&local, table, words) != 0) {
      n = SEG_AssembleLineResult(table, &local, words, results, static_cast<uint16_t>(positions));
      // The letter pass reads both cases; a line of one case only gets that
      // case.
      RECOG_CONTEXT cased = local;
      // Both letter bits are cleared and only the requested cases put back, so the case rule sees
      // what was asked for and not what the pass used.
      cased.nRecogMode &= ~static_cast<uint32_t>(RECOG_MODE_LETTERS);
      if ((local.nClassMask & 16) != 0) cased.nRecogMode |= RECOG_MODE_UPPER;
      if ((local.nClassMask & 8) != 0) cased.nRecogMode |= RECOG_MODE_LOWER;
      CHAR_ApplyCaseToResults(&cased, results, n);
      // The lists hang on the path blocks, so they go first; the blocks, cells, segments and table
      // follow.
      for (int16_t w = 0; w < words; ++w) SEG_FreeHypothesisLists(table->pPaths[w], kMaxWordPaths);
      SEG_FreeHypothesisBlocks(table);
    }
    SEG_FreeCandidateMatrix(table->udHypothesis, words);
    SEG_FreeNodeList(table->pSegments);
    SEG_FreeLineTable(table);
    // The attempt without joining always ends here, since its count cannot differ from the grouped
    // one.
    if (n > 0 || count == grouped) return n;
    // Removes whatever the failed attempt wrote, so the second starts with empty results.
    for (int16_t k = 0; k < positions; ++k) results[k] = RECOG_RESULT{};
  }
  return 0;
}

// Does the same work as the mixed reading but with the character driver, and keeps its words in
// the shared _udSegGroups instead of a line table.
int16_t SEG_RecognizeLine(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* results, int16_t count) {
  if (context == nullptr || ink == nullptr || results == nullptr || count < 1) return 0;
  int16_t ref = 0;
  int16_t height = 0;
  if (!mixed_ReferenceSize(context, ink, &ref, &height)) return 0;
  // Overlapping strokes form segments, wide gaps cut words; every run of a
  // word's segments is read with the character driver and the best split of
  // each word is the line's reading.
  // Segments that are strokes of one printed letter are first joined; when
  // such a letter has no reading at all, the line is read again without.
  int16_t answer = 0;
  for (const bool join : {true, false}) {
    int16_t segments = 0;
    SEG_NODE* list = SEG_GroupStrokeBoxes(_udStrokeBoxes, context, ink, ref, 0, &segments);
    if (list == nullptr) return 0;
    const int16_t grouped = segments;
    if (join) list = SEG_JoinLetterSegments(ink, list, &segments);
    const int16_t gap = SEG_WordGapOfLine(context, list, SEG_GetWordGapThreshold(context, ink, list, ref), ref, height);
    // The callback builds the matrix of each word as the word is collected.
    const int16_t words = SEG_CollectWordGroups(context, list, gap, [&](SEGMENTATION* word) {
      return SEG_BuildWordMatrix(context, ink, word, ref);
    });
    answer = SEG_RecognizeSegmentations(context, _udSegGroups, words, results, count);
    // Released before the retry, because the next attempt fills the same shared groups again.
    SEG_FreeWordGroups(list, words);
    // Stops on a reading, or when joining left the segments as they were and a retry would give
    // the same answer.
    if (answer > 0 || segments == grouped) break;
    for (int16_t k = 0; k < count; ++k) results[k] = RECOG_RESULT{};
  }
  return answer;
}

}  // namespace tarvo
