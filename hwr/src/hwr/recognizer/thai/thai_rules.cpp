// Thai candidate rules: the dot below told from the digit one, two-stroke
// vowels and consonants confirmed stroke by stroke, and marks above and below
// a consonant told apart by the ink around the cell.
#include <algorithm>
#include <cstdint>
#include <string>

#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/feature_extractor/stroke_features.h"
#include "hwr/src/hwr/geometry/geometry.h"
#include "hwr/src/hwr/recognizer/thai/thai_recognizer.h"

namespace varnel {
namespace hwr {
namespace {

using character_segmenter::Cell;

// The rules compare these code points with a candidate's first character only, so the rest of a
// longer text plays no part in them.
constexpr wchar_t kPhinthu = 0x0E3A;
constexpr wchar_t kDigitOne = 0x0031;
constexpr wchar_t kRuleSaraAe = 0x0E41;
constexpr wchar_t kRuleSaraE = 0x0E40;
constexpr wchar_t kRuleSaraA = 0x0E30;
constexpr wchar_t kBoBaimai = 0x0E1A;
constexpr wchar_t kPoPla = 0x0E1B;
constexpr wchar_t kRuleMaiHanAkat = 0x0E31;
constexpr wchar_t kSoSua = 0x0E2A;
constexpr wchar_t kSoRusi = 0x0E29;
constexpr wchar_t kLoLing = 0x0E25;
constexpr wchar_t kKhoKhai = 0x0E02;

// Built on first use, which keeps the table clear of the initialisation order of globals.
// FindLowerMark returns positions in this string, so reordering it changes its results.
const std::wstring& LowerMarks() {
  static const std::wstring marks{0x0E38, 0x0E39, 0x0E3A};
  return marks;
}

const std::wstring& UpperMarks() {
  static const std::wstring marks{0x0E31, 0x0E33, 0x0E34, 0x0E35, 0x0E36, 0x0E37, 0x0E47,
                                  0x0E4C, 0x0E4D, 0x0E4E, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B};
  return marks;
}

const std::wstring& Digits() {
  static const std::wstring digits = [] {
    std::wstring d;
    for (wchar_t c = 0x0E50; c <= 0x0E59; ++c) d.push_back(c);
    for (wchar_t c = L'0'; c <= L'9'; ++c) d.push_back(c);
    return d;
  }();
  return digits;
}

// First character of a candidate's text; 0 (matching no rule) when empty.
wchar_t First(const Candidate& c) { return c.text.empty() ? L'\0' : c.text[0]; }

// Checks scores against the kInf marker before arithmetic; the rules below leave an unscored
// candidate's score as it is instead of doubling or dividing the marker.
bool Scored(const Candidate& c) { return c.score != Candidate::kInf; }

// The strokes of a segment trace (runs of points between attribute
// entries), each closed by a stroke-end entry, third values 0.
std::vector<TraceBase<Point>> SplitStrokes(const TraceBase<Point>& trace) {
  // A run is stored only once it holds a point, so adjacent attribute entries yield no empty
  // stroke. The list can therefore be shorter than the number of attribute entries, and the
  // callers test its size even after GetStrokeCount.
  std::vector<TraceBase<Point>> strokes;
  TraceBase<Point> current;
  for (const Point& p : trace) {
    if (TraceBase<Point>::IsAttrib(p)) {
      if (!current.Empty()) {
        current.PushBackAttrib(1);
        strokes.push_back(current);
        current.Clear();
      }
      continue;
    }
    current.PushBack(Point{p.x, p.y, 0});
  }
  // Points after the last attribute entry still form a stroke, closed here like the others.
  if (!current.Empty()) {
    current.PushBackAttrib(1);
    strokes.push_back(current);
  }
  return strokes;
}

// Vertical middle, summed in 64 bits so that large coordinates cannot overflow. Halves are
// dropped: top 10 and bottom 31 give 20.
int64_t Centre(const Rect& r) { return (int64_t{r.top} + r.bottom) / 2; }
int64_t Area(const Rect& r) { return (int64_t{r.right} - r.left) * (int64_t{r.bottom} - r.top); }

// Grows `box` by `r`; an all-zero box counts as empty.
void Extend(const Rect& r, Rect* box) {
  // Without this case the first rectangle would be merged with the origin: a box starting at left
  // 50, top 20 would come out starting at 0, 0.
  if (box->left == 0 && box->top == 0 && box->right == 0 && box->bottom == 0) {
    *box = r;
    return;
  }
  box->left = std::min(box->left, r.left);
  box->top = std::min(box->top, r.top);
  box->right = std::max(box->right, r.right);
  box->bottom = std::max(box->bottom, r.bottom);
}

bool AnyOfFirst(const std::vector<Candidate>& list, size_t count, std::initializer_list<wchar_t> chars) {
  // A list shorter than `count` is searched to its end, and an empty one gives false.
  const size_t n = std::min(count, list.size());
  for (size_t k = 0; k < n; ++k) {
    const wchar_t c = First(list[k]);
    if (std::find(chars.begin(), chars.end(), c) != chars.end()) return true;
  }
  return false;
}

}  // namespace

// Returns the mark's position in the table, or -1 when it is not there. Position 0 is a valid hit,
// so callers test for >= 0.
long FindLowerMark(wchar_t c) {
  const size_t at = LowerMarks().find(c);
  return at == std::wstring::npos ? -1 : static_cast<long>(at);
}

long FindUpperMark(wchar_t c) {
  const size_t at = UpperMarks().find(c);
  return at == std::wstring::npos ? -1 : static_cast<long>(at);
}

// Puts the dot in front when the engine's first choice is the digit one but the ink is tiny or has
// at most three points. The other candidates keep their places, and a list led by anything but the
// digit is left alone.
Result ThaiRecognizer::CheckPhinthu(const TraceBase<Point>& segment, std::vector<Candidate>* candidates) const {
  if (candidates->empty()) return kSuccess;
  const wchar_t c = First(candidates->front());
  if (c == kPhinthu) return kSuccess;
  // Zero can stand for "not found" because the search starts at 1 and the front has already been
  // ruled out.
  size_t found = 0;
  for (size_t k = 1; k < candidates->size(); ++k) {
    if (First((*candidates)[k]) == kPhinthu) {
      found = k;
      break;
    }
  }
  if (c != kDigitOne) return kSuccess;
  const Rect box = TraceBase<Point>::GetBound(segment.GetRange());
  const int64_t h = int64_t{box.bottom} - box.top;
  // Without a setting the line height is 0, so the height test below holds for any non-negative
  // height and the point count alone decides.
  const int64_t line_height = setting_ ? int64_t{setting_->line_box.bottom} - setting_->line_box.top : 0;
  // Ink lower than a fifteenth of the line is taken for a dot whatever its point count. With a
  // line height of 300, a height of 19 gives 285 and passes directly, while 20 gives 300 and must
  // also have no more than 3 points.
  if (15 * h >= line_height) {
    size_t points = 0;
    for (const Point& p : segment) points += TraceBase<Point>::IsAttrib(p) ? 0 : 1;
    if (points > 3) return kSuccess;
  }
  // Only the texts trade places; the scores stay in their slots, so the dot takes over the digit's
  // score and the list keeps its order of scores.
  if (found != 0) {
    (*candidates)[0].text = std::wstring(1, kPhinthu);
    (*candidates)[found].text = std::wstring(1, kDigitOne);
    return kSuccess;
  }
  Candidate phinthu;
  phinthu.text = std::wstring(1, kPhinthu);
  // Read before the insertion, which shifts the digit to position 1. A digit scored 40 puts the
  // new dot in front with 140; an unscored digit gives an unscored dot.
  const double top = candidates->front().score;
  phinthu.score = Scored(candidates->front()) ? top + 100.0 : Candidate::kInf;
  candidates->insert(candidates->begin(), phinthu);
  return kSuccess;
}

// Confirms a two-stroke first choice by running the engine on each stroke alone. Only when both
// strokes come back led by kRuleSaraE is the top score doubled, 40 becoming 80. A failing engine
// run returns kFailure with the candidates unchanged.
Result ThaiRecognizer::CheckSaraAe(const TraceBase<Point>& segment, DataMap* data,
                                   std::vector<Candidate>* candidates) {
  if (candidates->empty() || First(candidates->front()) != kRuleSaraAe ||
      GetStrokeCount(segment) != 2) {
    return kSuccess;
  }
  const std::vector<TraceBase<Point>> strokes = SplitStrokes(segment);
  if (strokes.size() < 2) return kSuccess;
  std::vector<Candidate> one;
  if (RunThaiEngine(strokes[0], data, &one) != kSuccess) return kFailure;
  // The second engine run is spared when the first stroke already disagrees.
  if (one.empty() || First(one.front()) != kRuleSaraE) return kSuccess;
  std::vector<Candidate> two;
  if (RunThaiEngine(strokes[1], data, &two) != kSuccess) return kFailure;
  Candidate& top = candidates->front();
  if (!two.empty() && First(two.front()) == kRuleSaraE && Scored(top))
    top.score = top.score + top.score;
  return kSuccess;
}

// Works like CheckSaraAe, but also needs the strokes in order from top to bottom, accepts any of
// three shapes among the first five candidates of each stroke, and triples the top score.
Result ThaiRecognizer::CheckSaraA(const TraceBase<Point>& segment, DataMap* data,
                                  std::vector<Candidate>* candidates) {
  if (candidates->empty() || First(candidates->front()) != kRuleSaraA ||
      GetStrokeCount(segment) != 2) {
    return kSuccess;
  }
  const std::vector<TraceBase<Point>> strokes = SplitStrokes(segment);
  if (strokes.size() < 2) return kSuccess;
  const int64_t c1 = Centre(TraceBase<Point>::GetBound(strokes[0].GetRange()));
  const int64_t c2 = Centre(TraceBase<Point>::GetBound(strokes[1].GetRange()));
  const int64_t c = Centre(TraceBase<Point>::GetBound(segment.GetRange()));
  // The first stroke's middle may lie neither below the second's nor below the whole segment's.
  // Strokes spanning 0 to 10 and 20 to 30 have middles 5 and 25 with 15 for the whole, and pass;
  // written in the reverse order they stop here.
  if (c1 > c2 || c1 > c) return kSuccess;
  std::vector<Candidate> one;
  if (RunThaiEngine(strokes[0], data, &one) != kSuccess) return kFailure;
  if (!AnyOfFirst(one, 5, {kBoBaimai, kPoPla, kRuleMaiHanAkat})) return kSuccess;
  std::vector<Candidate> two;
  if (RunThaiEngine(strokes[1], data, &two) != kSuccess) return kFailure;
  Candidate& top = candidates->front();
  if (AnyOfFirst(two, 5, {kBoBaimai, kPoPla, kRuleMaiHanAkat}) && Scored(top)) top.score *= 3.0;
  return kSuccess;
}

// Doubles the top score of two similar two-stroke consonants when the first stroke, recognised
// alone, gives the expected base shape and the second fits it by position. Unlike the vowel
// checks, the second stroke is judged by geometry and never sent to the engine.
Result ThaiRecognizer::CheckSoSua(const TraceBase<Point>& segment, DataMap* data,
                                  std::vector<Candidate>* candidates) {
  if (candidates->empty() || GetStrokeCount(segment) != 2) return kSuccess;
  const wchar_t c = First(candidates->front());
  const int variant = c == kSoSua ? 1 : (c == kSoRusi ? 2 : 0);
  if (variant == 0) return kSuccess;
  const std::vector<TraceBase<Point>> strokes = SplitStrokes(segment);
  if (strokes.size() < 2) return kSuccess;
  std::vector<Candidate> one;
  if (RunThaiEngine(strokes[0], data, &one) != kSuccess) return kFailure;
  if (one.empty()) return kSuccess;
  const wchar_t r = First(one.front());
  if (variant == 1 && r != kLoLing) return kSuccess;
  if (variant == 2 && r != kBoBaimai && r != kPoPla && r != kKhoKhai) return kSuccess;
  const Rect b1 = TraceBase<Point>::GetBound(strokes[0].GetRange());
  const Rect b2 = TraceBase<Point>::GetBound(strokes[1].GetRange());
  Candidate& top = candidates->front();
  // Straightness of the second stroke is asked of variant 1 only; variant 2 passes on the box
  // relation alone.
  if (GetRectRelation(b2, b1) != 4 && (variant == 2 || IsStraightTrace(strokes[1])) && Scored(top)) {
    top.score = top.score + top.score;
  }
  return kSuccess;
}

void ThaiRecognizer::PenalizeDigits(std::vector<Candidate>* candidates) {
  if (candidates->empty() || !Scored(candidates->front())) return;
  // Copied before the loop because the front may be a digit itself and change on the first step.
  // With 50 in front, each scored digit loses 10, so 80 becomes 70 and a leading digit drops to
  // 40.
  const double t = candidates->front().score;
  for (Candidate& c : *candidates) {
    if (Scored(c) && Digits().find(First(c)) != std::wstring::npos && First(c) != L'\0') {
      c.score = c.score - (t * 0.1) * 2.0;
    }
  }
}

// Sums the overlap of the cell's segments with earlier foreign segments, separately for ink below
// and above. A first pass divides the scores of mark candidates by these sums; a second, with sums
// filtered by size and position, handles the candidates the first left alone. Missing records
// leave the list untouched.
Result ThaiRecognizer::RescoreMarks(DataMap* data, const Cell& cell, std::vector<Candidate>* candidates) const {
  if (candidates->empty()) return kSuccess;
  const auto* lists = data->FindModuleData<OverLapValue::DataType>("OverLapValue");
  const auto* boxes = data->FindModuleData<SegmentBound::DataType>("SegmentBound");
  const BaseLine::DataType* base = FindBaseLineData(*data);
  if (lists == nullptr || boxes == nullptr || base == nullptr) {
    VARNEL_LOG_WARNING("no \"OverLapValue\", \"SegmentBound\" or \"BaseLine\" record: marks not checked\n");
    return kSuccess;
  }
  PenalizeDigits(candidates);
  Rect cell_box{};
  Rect lower_box{};
  Rect upper_box{};
  int64_t lower = 0;
  int64_t upper = 0;
  const std::vector<int>& own = cell.segment_indices;
  for (int i : own) {
    if (i < 0 || static_cast<size_t>(i) >= boxes->Size()) continue;
    const Rect& ri = (*boxes)[static_cast<size_t>(i)];
    // Done before the overlap list is looked up, so a segment without a list still counts towards
    // the cell's box.
    Extend(ri, &cell_box);
    const int64_t yi = Centre(ri);
    if (static_cast<size_t>(i) >= lists->Size()) continue;
    for (const OverLapValue::Data& e : (*lists)[static_cast<size_t>(i)]) {
      const int j = e.index;
      // Only segments with a smaller index that belong to another cell count; the cell's own
      // strokes would otherwise be taken for neighbours.
      if (j >= i || std::find(own.begin(), own.end(), j) != own.end()) continue;
      // The index comes from the record; it must name a box.
      if (j < 0 || static_cast<size_t>(j) >= boxes->Size()) continue;
      const Rect& rj = (*boxes)[static_cast<size_t>(j)];
      const int64_t yj = Centre(rj);
      // y grows downwards, so a larger middle means the other segment lies lower. Equal middles
      // count for neither side.
      if (yi < yj) {
        lower += e.value;
        Extend(rj, &lower_box);
      } else if (yi > yj) {
        upper += e.value;
        Extend(rj, &upper_box);
      }
    }
  }
  std::vector<bool> marked(candidates->size(), false);
  for (size_t k = 0; k < candidates->size(); ++k) {
    Candidate& c = (*candidates)[k];
    const wchar_t ch = First(c);
    const bool is_lower = ch != L'\0' && FindLowerMark(ch) >= 0;
    const bool is_upper = ch != L'\0' && FindUpperMark(ch) >= 0;
    // Each hit divides by 3. With lower at 45 and upper at 0, a lower mark collects two hits and
    // goes from 90 to 10, while an upper mark collects none.
    int hits = 0;
    hits += lower > 30 && is_lower ? 1 : 0;
    hits += lower == 0 && is_upper ? 1 : 0;
    hits += upper > 30 && is_upper ? 1 : 0;
    hits += upper == 0 && is_lower ? 1 : 0;
    for (int h = 0; h < hits; ++h) {
      if (Scored(c)) c.score /= 3.0;
    }
    // Flags belong to list positions, so the candidates must not be reordered before the second
    // pass has read them.
    marked[k] = hits > 0;
  }
  const int64_t area = Area(cell_box);
  const int64_t yc = Centre(cell_box);
  // The sum for ink below survives only if the cell is no larger than that ink and its middle is
  // not below the core band's top; the next line mirrors this against the baseline. The first pass
  // needs the unfiltered sums, so this has to follow it.
  if (area > Area(lower_box) || base->top < yc) lower = 0;
  if (area > Area(upper_box) || base->bottom > yc) upper = 0;
  for (size_t k = 0; k < candidates->size(); ++k) {
    if (marked[k]) continue;
    Candidate& c = (*candidates)[k];
    const wchar_t ch = First(c);
    const bool is_lower = ch != L'\0' && FindLowerMark(ch) >= 0;
    const bool is_upper = ch != L'\0' && FindUpperMark(ch) >= 0;
    int hits = 0;
    // Here anything but an upper mark is hit, consonants and empty texts included: with a
    // surviving lower sum of 25, a consonant at 60 drops to 20.
    hits += lower > 10 && !is_upper ? 1 : 0;
    hits += upper > 10 && !is_lower ? 1 : 0;
    // A cell of three or more segments counts against reading it as a single mark.
    hits += own.size() >= 3 && (is_lower || is_upper) ? 1 : 0;
    for (int h = 0; h < hits; ++h) {
      if (Scored(c)) c.score /= 3.0;
    }
  }
  // The erase below cuts from the first unscored entry to the end, so it relies on this sort
  // having moved those entries behind the scored ones. If no candidate is scored, the list ends up
  // empty.
  std::sort(candidates->begin(), candidates->end(), AscendingScoreCompare);
  auto unscored = std::find_if(candidates->begin(), candidates->end(),
                               [](const Candidate& c) { return !Scored(c); });
  candidates->erase(unscored, candidates->end());
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel
