// Per-script rescoring of the Vantor recognizers: the engine sees one cell's
// ink alone, so candidates whose punctuation, thin shape or diacritics do not
// fit the cell's strokes (counted, classified as main or sub strokes and
// marked by the MainSub feature) are lowered (Greek: also raised), and the
// Latin candidates are checked for their letter size against the line.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "hwr/src/hwr/feature_extractor/normalizevalue.h"
#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/feature_extractor/baseline.h"
#include "hwr/src/hwr/feature_extractor/line_features.h"
#include "hwr/src/hwr/recognizer/vantor/vantor.h"

namespace varnel {
namespace hwr {
namespace {

using character_segmenter::Cell;

// MainSub flag bits.
constexpr int kSubStroke = 0x2;
constexpr int kAbove = 0x100;
constexpr int kBelow = 0x200;
// LatinDiacriticMarks returns this same bit for the macron vowels, so the hyphen rules and those
// letters look for the same mark.
constexpr int kMacron = 0x20000;

// What the rules know of one cell.
struct CellShape {
  int n = 0;      // feature strokes
  // Zero either when the cell has no main stroke or when the flag words of its main strokes are
  // all zero.
  int main = 0;   // OR of the main strokes' flag words
  int sub = 0;    // OR of the sub strokes' flag words
  int nsub = 0;   // number of sub strokes
  int all = 0;    // main | sub
  int32_t height = 0;
  // Half the line's normalised core height, the yardstick for thin or tall characters.
  int32_t half = 0;
  // Ink points only; attribute entries are not counted.
  int points = 0;
  float penalty = 0.0f;
};

// Reads the cell's shape; false (leaving the candidates as they are) when the
// data map lacks an entry the rules need or names fewer strokes than the cell.
bool ReadShape(const DataMap& data, const Cell& cell, CellShape* shape) {
  const auto* flags = data.FindModuleData<MainSub::DataType>("MainSub");
  const auto* normalize = data.FindModuleData<NormalizeValue::DataType>("NormalizeValue");
  if (normalize == nullptr) {
    VARNEL_LOG_WARNING("no \"NormalizeValue\" record: candidates not rescored\n");
    return false;
  }
  // A cell without stroke indices may go without the record, since the loop below then never reads
  // `flags`.
  if (flags == nullptr && !cell.segment_indices.empty()) {
    VARNEL_LOG_WARNING("no \"MainSub\" record: candidates not rescored\n");
    return false;
  }
  shape->n = static_cast<int>(cell.segment_indices.size());
  for (int index : cell.segment_indices) {
    if (index < 0 || static_cast<size_t>(index) >= flags->Size()) {
      VARNEL_LOG_WARNING("\"MainSub\" record without stroke %d: candidates not rescored\n", index);
      return false;
    }
    const int word = (*flags)[index];
    if ((word & kSubStroke) != 0) {
      // Words that get here have bit 0x2 set, so `sub` is zero exactly when the cell has no sub
      // stroke.
      shape->sub |= word;
      ++shape->nsub;
    } else {
      shape->main |= word;
    }
  }
  shape->all = shape->main | shape->sub;
  // Computed wide and narrowed: boxes far apart must not overflow.
  shape->height = static_cast<int32_t>(static_cast<int64_t>(cell.bound.bottom) - cell.bound.top);
  // Integer division: a core height of 41 gives 20.
  shape->half = normalize->core_height / 2;
  for (const auto& range : cell.segment) {
    for (const Point* p = range.first; p != range.last; ++p) {
      if (!TraceBase<Point>::IsAttrib(*p)) ++shape->points;
    }
  }
  shape->penalty = cell.overlap;
  return true;
}

// Takes the fraction f off the score, rounding once. Repeated cuts multiply instead of adding up:
// 0.5, 0.5 and 0.1 turn 80 into 40, 20 and then 18.
void Cut(double f, Candidate* c) { c->score = std::fma(-f, c->score, c->score); }

void ApplyPenalty(const CellShape& shape, Candidate* c) {
  if (shape.penalty != 0.0f) {
    // A penalty of 20 keeps 80 percent, so a score of 50 becomes 40.
    const double keep = static_cast<double>(100.0f - shape.penalty);
    c->score = c->score * (keep * 0.01);
  }
}

// The first character, or 0 for an empty text (no rule applies to it).
wchar_t FirstChar(const Candidate& c) { return c.text.empty() ? L'\0' : c.text[0]; }

void Finish(std::vector<Candidate>* candidates) {
  std::sort(candidates->begin(), candidates->end(), AscendingScoreCompare);
}

// The apostrophe: one of two strokes at most, rather not below the line.
void ApostropheRule(const CellShape& s, Candidate* c) {
  if (s.n >= 2) {
    Cut(0.5, c);
  } else {
    // A single stroke loses a tenth even when it fits; one that is also marked below the line goes
    // from 100 to 90 to 81.
    Cut(0.1, c);
    if ((s.all & kBelow) != 0) Cut(0.1, c);
  }
}

void CyrillicRule(const CellShape& s, Candidate* c) {
  switch (FirstChar(*c)) {
    case L'!':
      // The three tests are independent and can all apply to a lone sub stroke not marked below:
      // 80 becomes 40, then 20, then 18.
      if (s.main == 0) Cut(0.5, c);
      if (s.n != 2) Cut(0.5, c);
      if (s.nsub == 0 || (s.sub & kBelow) == 0) Cut(0.1, c);
      break;
    case L'"':
      if ((s.all & kBelow) != 0) Cut(0.1, c);
      break;
    case L'\'':
      ApostropheRule(s, c);
      break;
    case L',':
    case L'.':
      if (s.n >= 2) {
        Cut(0.5, c);
      } else if ((s.all & kAbove) != 0) {
        // Reached only with fewer than two strokes; a multi-stroke comma or stop takes the half
        // cut alone.
        Cut(0.1, c);
      }
      break;
    case L'-':
      // Half as strict as the Latin rule for the same sign, which takes off 0.1.
      if ((s.all & kMacron) == 0) Cut(0.05, c);
      break;
    case L'/':
    case L'1':
    case L'|':
      if (s.main == 0) Cut(0.5, c);
      if ((s.sub & kBelow) != 0) Cut(0.1, c);
      // The cuts for these upright shapes add to each other: without main flags, with a low sub
      // stroke and below half the core height, 100 goes to 50, 45 and 22.5.
      if (s.height < s.half) Cut(0.5, c);
      break;
    case L':':
    case L';':
      if (s.n != 2) Cut(0.5, c);
      break;
    default:
      break;
  }
}

// The shape marks a Latin letter with a diacritic needs (any one of them);
// 0 for characters without a rule.
int LatinDiacriticMarks(wchar_t ch) {
  switch (ch) {
    case 0x00C0: case 0x00C8: case 0x00CC: case 0x00D2: case 0x00D9:
    case 0x00E0: case 0x00E8: case 0x00EC: case 0x00F2: case 0x00F9:
    case 0x1EDC: case 0x1EDD: case 0x1EEA: case 0x1EEB:
      return 0x1000;
    case 0x00C1: case 0x00C9: case 0x00CD: case 0x00D3: case 0x00DA: case 0x00DD:
    case 0x00E1: case 0x00E9: case 0x00ED: case 0x00F3: case 0x00FA: case 0x00FD:
    case 0x0106: case 0x0107: case 0x0143: case 0x0144: case 0x015A: case 0x015B:
    case 0x0179: case 0x017A:
    case 0x1EDA: case 0x1EDB: case 0x1EE8: case 0x1EE9:
      return 0x2000;
    case 0x00C2: case 0x00CA: case 0x00CE: case 0x00D4: case 0x00DB:
    case 0x00E2: case 0x00EA: case 0x00EE: case 0x00F4: case 0x00FB:
    case 0x1EA8: case 0x1EA9: case 0x1EAC: case 0x1EAD: case 0x1EB6: case 0x1EB7:
    case 0x1EC2: case 0x1EC3: case 0x1EC6: case 0x1EC7: case 0x1ED4: case 0x1ED5:
    case 0x1ED8: case 0x1ED9:
      return 0x4000;
    case 0x00C3: case 0x00D1: case 0x00D5: case 0x00E3: case 0x00F1: case 0x00F5:
    case 0x1EBC: case 0x1EBD: case 0x1EE0: case 0x1EE1: case 0x1EEE: case 0x1EEF:
    case 0x1EF8: case 0x1EF9:
      return 0x8000;
    case 0x0100: case 0x0101: case 0x0112: case 0x0113: case 0x012A: case 0x012B:
    case 0x016A: case 0x016B:
      return 0x20000;
    case 0x011E: case 0x011F: case 0x1EB2: case 0x1EB3:
      return 0x40000;
    case 0x010C: case 0x010D: case 0x011A: case 0x011B: case 0x0147: case 0x0148:
    case 0x0158: case 0x0159: case 0x0160: case 0x0161: case 0x0164: case 0x0165:
    case 0x017D: case 0x017E:
      return 0x100000;
    case 0x1EA6: case 0x1EA7: case 0x1EC0: case 0x1EC1: case 0x1ED2: case 0x1ED3:
      // Letters with two marks return both bits, here 0x5000. LatinRule asks for any overlap, so
      // ink showing only one of the two marks is enough to escape the cut.
      return 0x1000 | 0x4000;
    case 0x1EA4: case 0x1EA5: case 0x1EBE: case 0x1EBF: case 0x1ED0: case 0x1ED1:
      return 0x2000 | 0x4000;
    case 0x1EAA: case 0x1EAB: case 0x1EC4: case 0x1EC5: case 0x1ED6: case 0x1ED7:
      return 0x4000 | 0x8000;
    case 0x1EB0: case 0x1EB1:
      return 0x1000 | 0x40000;
    case 0x1EAE: case 0x1EAF:
      return 0x2000 | 0x40000;
    case 0x1EB4: case 0x1EB5:
      return 0x8000 | 0x40000;
    default:
      return 0;
  }
}

// Punctuation and thin shapes are settled in their own case and return; only the remaining
// characters reach the diacritic test at the end.
void LatinRule(const CellShape& s, Candidate* c) {
  const wchar_t ch = FirstChar(*c);
  switch (ch) {
    case L'!':
    case L':':
    case L';':
      if (s.n != 2) Cut(0.5, c);
      return;
    case L'"':
      if ((s.all & kBelow) != 0) Cut(0.1, c);
      return;
    case L'\'':
      ApostropheRule(s, c);
      return;
    case L',':
      if (s.n >= 2) {
        Cut(0.5, c);
      } else if ((s.all & kAbove) != 0) {
        Cut(0.1, c);
      }
      return;
    case L'.':
      if (s.n >= 2) {
        Cut(0.5, c);
      } else if ((s.all & kAbove) != 0) {
        Cut(0.1, c);
      }
      // Comes on top of the cuts above: a two-stroke dot with 12 points goes from 100 to 50 to 45.
      if (s.points > 5) Cut(0.1, c);
      return;
    case L'-':
      if ((s.all & kMacron) == 0) Cut(0.1, c);
      return;
    case L'(': case L')': case L'/': case L'1': case L'<': case L'>': case L'I':
    case L'[': case L'\\': case L']': case L'i': case L'l': case L'{': case L'|':
    case L'}':
      // With a core height of 40, a cell 19 high is cut and one 20 high is not.
      if (s.height < s.half) Cut(0.5, c);
      return;
    default:
      break;
  }
  const int marks = LatinDiacriticMarks(ch);
  // For U+00E9 the mark is 0x2000; if no stroke of the cell carries it, a tenth comes off. Letters
  // without an entry yield 0 and pass.
  if (marks != 0 && (s.all & marks) == 0) Cut(0.1, c);
}

// The ranges take in U+0390 and U+03B0, which carry both tonos and dialytika; they follow the
// tonos branch and are absent from IsGreekDialytika.
bool IsGreekTonos(wchar_t ch) {
  return ch == 0x0386 || (ch >= 0x0388 && ch <= 0x038A) || ch == 0x038C ||
         (ch >= 0x038E && ch <= 0x0390) || (ch >= 0x03AC && ch <= 0x03B0) ||
         (ch >= 0x03CC && ch <= 0x03CE);
}

bool IsGreekDialytika(wchar_t ch) {
  return ch == 0x03AA || ch == 0x03AB || ch == 0x03CA || ch == 0x03CB;
}

// Unlike the other scripts, the steps are fixed amounts of 2u, a fifth of the list's front score,
// whatever the candidate's own score. With 50 in front u is 5, so a candidate at 60 moves to 70 or
// 50.
void GreekRule(const CellShape& s, double u, Candidate* c) {
  const auto raise = [&] { c->score = std::fma(2.0, u, c->score); };
  const auto lower = [&] { c->score = std::fma(-2.0, u, c->score); };
  const auto main_check = [&] {
    if (s.main == 0) lower();
  };
  const wchar_t ch = FirstChar(*c);
  switch (ch) {
    case L'!':
      // The two tests can cancel out: a low sub stroke with no main flags raises and then lowers
      // by the same amount.
      if ((s.sub & kBelow) != 0) raise();
      main_check();
      return;
    case L'"':
      if (s.n == 2 && (s.all & kAbove) != 0) raise();
      return;
    case L'\'':
    case L'`':
      // With two or more strokes these signs keep their score.
      if (s.n == 1) {
        if ((s.all & kBelow) != 0) lower();
        if (s.height > s.half) lower();
      }
      return;
    case L',':
    case L'.':
      if (s.n >= 2) {
        lower();
        return;
      }
      if ((s.all & kAbove) != 0) lower();
      if (s.height > s.half) lower();
      return;
    default:
      break;
  }
  if (IsGreekTonos(ch)) {
    // A tonos needs a separate sub stroke, whatever its position flags say.
    if (s.sub == 0) lower();
  } else if (IsGreekDialytika(ch)) {
    if (s.sub == 0) {
      lower();
    } else if (s.nsub == 2 && (s.sub & kAbove) != 0) {
      raise();
    }
  }
  // Applies to every character not handled in the switch, plain letters included. An accented
  // letter in a cell with neither sub strokes nor main flags is lowered twice.
  main_check();
}

// The letter-size classes of Latin letters.
const std::wstring& TallForms() {
  // Capitals such as C, O and S have the same shape as their small forms in ShortForms, so height
  // is what separates them. The lower-case l and its accented forms also count as tall.
  static const std::wstring set =
      L"ĆĈĊČĨĪĬİŌŎŐŚŜŠŨŪŬŮŰŴŹŻŽÌÍÎÏÒÓÔÕÖØÙÚÛÜĺļľŀłlCIOSUVWXZÒÓÕỎỌÔỒỐỖỔỘƠỜỚỠỞỢỌỎỐỒỔỖỘỚỜỞỠỢỤỦỨỪỬỮỰ";
  return set;
}
const std::wstring& ShortForms() {
  static const std::wstring set =
      L"ćĉċčĩīĭıōŏőśŝšũūŭůűŵźżžìíîïòóôõöøùúûüĸńňŉñciosuvwxzòóõỏọôồốỗổộơờớỡởợọỏốồổỗộớờởỡợụủứừửữự";
  return set;
}
const std::wstring& CapitalP() {
  // P and p are told apart by how far their top rises above the baseline, not by their height, so
  // they sit in sets of their own.
  static const std::wstring set = L"P\u0134";
  return set;
}
const std::wstring& SmallP() {
  static const std::wstring set = L"p\u0135";
  return set;
}

// The sets hold no null character, so the 0 that FirstChar gives for an empty text matches none of
// them.
bool InSet(const std::wstring& set, wchar_t ch) { return set.find(ch) != std::wstring::npos; }

}  // namespace

Result CyrillicVantor::PostProcess(DataMap* data, const Cell& cell, std::vector<Candidate>* candidates) {
  if (candidates->empty()) return kSuccess;
  CellShape shape;
  if (!ReadShape(*data, cell, &shape)) return kSuccess;
  for (Candidate& c : *candidates) {
    ApplyPenalty(shape, &c);
    CyrillicRule(shape, &c);
  }
  Finish(candidates);
  return kSuccess;
}

Result LatinVantor::PostProcess(DataMap* data, const Cell& cell, std::vector<Candidate>* candidates) {
  if (candidates->empty()) return kSuccess;
  CellShape shape;
  if (!ReadShape(*data, cell, &shape)) return kSuccess;
  for (Candidate& c : *candidates) {
    ApplyPenalty(shape, &c);
    LatinRule(shape, &c);
  }
  // Must run before Finish because it changes scores without sorting. It returns kSuccess on every
  // path, so there is no result to check.
  RescoreByLetterSize(data, cell, candidates);
  Finish(candidates);
  return kSuccess;
}

Result GreekVantor::PostProcess(DataMap* data, const Cell& cell, std::vector<Candidate>* candidates) {
  if (candidates->empty()) return kSuccess;
  CellShape shape;
  if (!ReadShape(*data, cell, &shape)) return kSuccess;
  // Taken before the loop, since the first step changes the front candidate. It therefore comes
  // from the score before the cell's penalty.
  const double u = 0.1 * candidates->front().score;
  for (Candidate& c : *candidates) {
    // The order matters here because the rule adds and subtracts. With u = 5 and a penalty of 50,
    // 60 becomes 30 and then 40 when raised; the other way round it would end at 35.
    ApplyPenalty(shape, &c);
    GreekRule(shape, u, &c);
  }
  Finish(candidates);
  return kSuccess;
}

// Joins the boxes of the cell's main strokes, measures their height and how far their top rises
// above the baseline, and compares both with the line's letter height h. Candidates of a size
// class that does not fit lose a fifth. A missing record or an unknown stroke skips the whole
// check.
Result LatinVantor::RescoreByLetterSize(DataMap* data, const Cell& cell,
                                        std::vector<Candidate>* candidates) {
  const auto* flags = data->FindModuleData<MainSub::DataType>("MainSub");
  const auto* normalize = data->FindModuleData<NormalizeValue::DataType>("NormalizeValue");
  const auto* bounds = data->FindModuleData<SegmentBound::DataType>("SegmentBound");
  const auto* base = data->FindModuleData<BaseLine::DataType>("BaseLine");
  const auto* corpus = data->FindModuleData<CorpusLine::DataType>("CorpusLine");
  // Without the line's records the rule has nothing to compare with.
  if (base == nullptr || corpus == nullptr) {
    VARNEL_LOG_WARNING("no \"BaseLine\" or \"CorpusLine\" record: letter sizes not checked\n");
    return kSuccess;
  }
  if (!corpus->has_short_pieces) return kSuccess;
  // Letter height of the line, from the top of the main strokes down to the baseline. If that is
  // not positive, the normalised core height takes its place.
  int64_t h = static_cast<int32_t>(static_cast<int64_t>(base->bottom) - corpus->top);
  if (h < 1) {
    if (normalize == nullptr) return kSuccess;
    h = normalize->core_height;
  }
  if (flags == nullptr || bounds == nullptr) {
    VARNEL_LOG_WARNING("no \"MainSub\" or \"SegmentBound\" record: letter sizes not checked\n");
    return kSuccess;
  }
  // A flag instead of a zero test, because 0 is a possible coordinate for a real box.
  bool found = false;
  int32_t top = 0;
  int32_t bottom = 0;
  for (int index : cell.segment_indices) {
    if (index < 0 || static_cast<size_t>(index) >= flags->Size() ||
        static_cast<size_t>(index) >= bounds->Size()) {
      return kSuccess;
    }
    // Accents and dots would stretch the box upwards and make a small letter look tall.
    if (((*flags)[static_cast<size_t>(index)] & kSubStroke) != 0) continue;
    const Rect& box = (*bounds)[static_cast<size_t>(index)];
    top = found ? std::min(top, box.top) : box.top;
    bottom = found ? std::max(bottom, box.bottom) : box.bottom;
    found = true;
  }
  if (!found) return kSuccess;
  // 32-bit arithmetic, computed wide and narrowed so that no step overflows.
  const auto narrow = [](int64_t v) { return static_cast<int32_t>(v); };
  const int32_t height = narrow(static_cast<int64_t>(bottom) - top);
  // Percentage of h by which the top lies above the baseline. With a baseline of 200, h = 100 and
  // a box from 120 to 190, rise is 80 and height 70. The zero test guards the division when the
  // fallback height is 0.
  const int32_t rise =
      h == 0 ? 0 : narrow(static_cast<int64_t>(narrow(static_cast<int64_t>(base->bottom) - top)) * 100 / h);
  // Whole-number limits, rounded down: h = 45 gives 31 here and 36 below. Heights from h70 to h80
  // inclusive fit tall and short forms alike.
  const int32_t h70 = narrow(h * 70 / 100);
  const int32_t h80 = narrow(h * 80 / 100);
  // A rise of 70 to 90 is neither high nor low, so P and p both keep their scores there.
  const bool high = rise >= 91;
  const bool low = rise <= 69;
  for (Candidate& c : *candidates) {
    const wchar_t ch = FirstChar(c);
    // The tests are joined, so a candidate is cut once at most. For h = 100 and a box from 105 to
    // the baseline at 200, height and rise are both 95: p and o drop to 0.8 of their scores while
    // P and O stay.
    if ((high && InSet(SmallP(), ch)) || (low && InSet(CapitalP(), ch)) ||
        (height > h80 && InSet(ShortForms(), ch)) || (height < h70 && InSet(TallForms(), ch))) {
      c.score *= 0.8;
    }
  }
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel
