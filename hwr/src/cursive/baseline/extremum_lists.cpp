// Candidate lists of the baseline and midline fits: filling them from the
// turning-point records (all turning points, or one extreme per stroke),
// ordering, pruning and restoring candidates, borrowing candidates from the
// other line, the height samples, and the classes of strokes by their
// relation to the stroke before.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/cursive/baseline/baseline_detector.h"
#include "hwr/src/hwr/geometry/geometry.h"

namespace varnel {
namespace hwr {
namespace cursive {

namespace {

inline int ListsX(const Trace& t, int i) { return t[static_cast<size_t>(i)].x; }
inline int ListsY(const Trace& t, int i) { return t[static_cast<size_t>(i)].y; }

}  // namespace

// Puts window, mode, flags and the call counter back to their in-class initial values. The
// turning-point records, point map, order, bounds and counts keep what the last detection left in
// them.
void BaselineDetector::ResetState() {
  window_ = 8;
  mode_ = 0;
  flags_ = 0x8032;
  orderCalls_ = 0;
}

// Each accepted upper point gives up to two samples, its rise from the lower point before it and
// from the one after it. Markers separate the strokes in the record list, so an adjacent lower
// record belongs to the same stroke. Lower points at y 210 and 205 around an upper one at 140 give
// 70 and 65. A valley between two accepted crests is sampled once for each.
void BaselineDetector::CollectStrokeHeights(const Trace& b, MutableArray<int>* heights) const {
  heights->Clear();
  const int n = static_cast<int>(extremumInfo_.Size());
  for (int k = 0; k < n; ++k) {
    const ExtremumInformation& r = extremumInfo_[static_cast<size_t>(k)];
    if (r.type != kUpper || !(r.shape == 1 || r.shape == 5 || r.shape == 202)) continue;
    const int yR = ListsY(b, r.point);
    if (k > 0 && extremumInfo_[static_cast<size_t>(k - 1)].type == kLower) {
      heights->PushBack(ListsY(b, extremumInfo_[static_cast<size_t>(k - 1)].point) - yR);
    }
    if (k + 1 < n && extremumInfo_[static_cast<size_t>(k + 1)].type == kLower) {
      heights->PushBack(ListsY(b, extremumInfo_[static_cast<size_t>(k + 1)].point) - yR);
    }
  }
}

// Appends to the list without clearing it, so the caller must pass it in empty if it wants this
// type alone. The count is taken before the filter and can exceed the number appended, since
// shapes 3 and 8 are counted too.
void BaselineDetector::CollectExtrema(const Trace& b, int type, ExtremumList* list, int* count,
                                      int* shift) {
  *count = 0;
  *shift = 0;
  Rect box;
  int first = 0;
  int prevRight = 0;
  int gap = 0;
  const int n = static_cast<int>(extremumInfo_.Size());
  for (int k = 0; k < n; ++k) {
    ExtremumInformation& r = extremumInfo_[static_cast<size_t>(k)];
    if (r.type == kStrokeBegin) {
      first = r.begin;
      // The box is refilled only at an end marker, so here it still describes the last stroke
      // measured there. Strokes whose end marker has shape 8 are passed over, and the next gap is
      // then measured from the stroke before them.
      prevRight = box.right;
    } else if (r.type == type) {
      if (r.shape == 1 || r.shape == 3 || r.shape == 5 || r.shape == 8) ++*count;
      const bool shapeOk = r.shape == 1 || r.shape == 5;
      // Mark 111 bars a record whatever its shape and mark 110 admits it whatever its shape; the
      // rest need shape 1 or 5.
      if (r.mark == 111 || (!shapeOk && r.mark != 110)) continue;
      Extremum e;
      e.x = static_cast<int16_t>(ListsX(b, r.point));
      e.y = static_cast<int16_t>(ListsY(b, r.point));
      // The working trace is resampled, so its index must be mapped before it can address the
      // curves.
      e.source = static_cast<int16_t>(pointMap_[static_cast<size_t>(r.point)]);
      e.shift = 0;
      e.label = 0;
      e.info = k;
      list->PushBack(e);
      // Mark 110 is left standing so that a later collection again admits the record regardless of
      // shape.
      if (r.mark != 110) r.mark = 100;
    } else if (r.type == kStrokeEnd && r.shape != 8) {
      GetRangeBound(b, first, r.end, &box);
      // Two thirds of the horizontal gap, rounded: a gap of 10 gives 21 / 3 = 7. A right edge of 0
      // counts as no earlier stroke, and overlapping strokes give no positive gap, so the running
      // shift never shrinks.
      if (prevRight != 0) gap = ((box.left - prevRight) * 2 + 1) / 3;
      if (gap > 0) *shift += gap;
      // From here on the end marker's shape holds the shift, which InsertExtremum reads back, and
      // no longer the stroke class.
      r.shape = static_cast<uint8_t>(*shift);
      int target = static_cast<int>(list->Size()) - 1;
      for (int j = k - 1; j >= 0 && target >= 0; --j) {
        const ExtremumInformation& q = extremumInfo_[static_cast<size_t>(j)];
        if (q.type == kStrokeBegin) break;
        if (q.type == type && (q.shape == 1 || q.shape == 5 || q.mark == 110)) {
          (*list)[static_cast<size_t>(target--)].shift = static_cast<int16_t>(*shift);
        }
      }
    }
  }
}

// Selection sort in place. It is not stable: with x 5, 5, 3 the first swap carries the first 5
// behind the second.
void BaselineDetector::SortExtremaByX(ExtremumList* list) const {
  const size_t n = list->Size();
  for (size_t i = 0; i + 1 < n; ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < n; ++j) {
      if ((*list)[j].x < (*list)[best].x) best = j;
    }
    std::swap((*list)[i], (*list)[best]);
  }
}

// Compacts in place and keeps the order of the rest, so a list sorted by x stays sorted. The marks
// of the matching records are not touched; a caller that wants them changed sets them itself.
void BaselineDetector::RemoveExtremaWithLabel(ExtremumList* list, int16_t label) const {
  size_t kept = 0;
  for (size_t i = 0; i < list->Size(); ++i) {
    if ((*list)[i].label == label) continue;
    (*list)[kept++] = (*list)[i];
  }
  list->Resize(kept);
}

void BaselineDetector::DropShallowUpperExtrema(const Trace& b, ExtremumList* upper, bool retried,
                                               const Trace& c) {
  // An upper point is shallow on one side when its depth there is below 2/f of its height over the
  // baseline curve. At a height of 80 that means under 32 at first and under 16 on a retry, so a
  // retry drops fewer points.
  const int f = retried ? 10 : 5;
  const int n = static_cast<int>(extremumInfo_.Size());
  for (Extremum& e : *upper) {
    // Borrowed entries carry info -1 and have no neighbouring records to compare, so they stay.
    if (e.info < 1 || e.info + 1 >= n) continue;
    ExtremumInformation& r = extremumInfo_[static_cast<size_t>(e.info)];
    const ExtremumInformation& p = extremumInfo_[static_cast<size_t>(e.info - 1)];
    const ExtremumInformation& nx = extremumInfo_[static_cast<size_t>(e.info + 1)];
    const int h = c[static_cast<size_t>(e.source)].y - e.y;
    // A stroke marker counts as shallow, so an upper point alone in its stroke is dropped, while
    // one deep side is enough to keep a point.
    const bool pShallow =
        p.type == kStrokeBegin || (p.type == kLower && (ListsY(b, p.point) - e.y) * f < 2 * h);
    const bool nShallow =
        nx.type == kStrokeEnd || (nx.type == kLower && (ListsY(b, nx.point) - e.y) * f < 2 * h);
    if (pShallow && nShallow) {
      e.label = 13;
      r.mark = 13;
    }
  }
  RemoveExtremaWithLabel(upper, 13);
}

// Expects the list in x order and keeps it so, placing the new entry ahead of any with equal x.
// The record's own mark is left to the caller.
bool BaselineDetector::InsertExtremum(const Trace& b, ExtremumList* list, int k) const {
  const ExtremumInformation& r = extremumInfo_[static_cast<size_t>(k)];
  const int p = r.point;
  Extremum e;
  e.x = static_cast<int16_t>(ListsX(b, p));
  e.y = static_cast<int16_t>(ListsY(b, p));
  e.source = static_cast<int16_t>(pointMap_[static_cast<size_t>(p)]);
  e.shift = 0;
  // The shift comes from the stroke's end marker, so CollectExtrema must have run and CountStrokes
  // must not have rewritten the marker since.
  for (size_t j = static_cast<size_t>(k) + 1; j < extremumInfo_.Size(); ++j) {
    if (extremumInfo_[j].type == kStrokeEnd) {
      e.shift = extremumInfo_[j].shape;
      break;
    }
  }
  e.label = 110;
  e.info = k;
  size_t position = list->Size();
  for (size_t i = 0; i < list->Size(); ++i) {
    if ((*list)[i].x >= ListsX(b, p)) {
      position = i;
      break;
    }
  }
  list->Insert(position, &e, 1);
  return true;
}

bool BaselineDetector::RestoreShallowLowerExtrema(const Trace& b, ExtremumList* lower,
                                                  int maxDrop, const Trace& c) {
  bool restored = false;
  for (size_t k = 0; k < extremumInfo_.Size(); ++k) {
    ExtremumInformation& r = extremumInfo_[k];
    if (r.type != kLower || r.mark != 101) continue;
    const int drop =
        ListsY(b, r.point) - c[static_cast<size_t>(pointMap_[static_cast<size_t>(r.point)])].y;
    // Restores a point whose drop below the baseline curve is under 35% of maxDrop. With maxDrop
    // 40, a drop of 13 passes (1300 < 1400) and 14 does not. Points above the curve have a
    // negative drop and pass for any maxDrop from 0 up.
    if (drop * 100 < maxDrop * 35) {
      InsertExtremum(b, lower, static_cast<int>(k));
      // Changing 101 to 110 keeps a second call from inserting the same record twice.
      r.mark = 110;
      restored = true;
    }
  }
  return restored;
}

// Measures the same drop as RestoreShallowLowerExtrema. The result is 0 when no lower record has
// mark 101 or none lies below the curve.
int BaselineDetector::MaxLowerDrop(const Trace& b, const Trace& c) const {
  int maxDrop = 0;
  for (const ExtremumInformation& r : extremumInfo_) {
    if (r.type != kLower || r.mark != 101) continue;
    const int drop =
        ListsY(b, r.point) - c[static_cast<size_t>(pointMap_[static_cast<size_t>(r.point)])].y;
    maxDrop = std::max(maxDrop, drop);
  }
  return maxDrop;
}

// Takes at most one point per stroke, its highest or lowest. The end markers must hold stroke
// classes here, as CountStrokes leaves them, not the shifts of CollectExtrema.
void BaselineDetector::CollectStrokeExtrema(const Trace& b, int type, ExtremumList* list,
                                            int* count) const {
  list->Clear();
  *count = 0;
  int begin = 0;
  int beginIndex = 0;
  for (int k = 0; k < static_cast<int>(extremumInfo_.Size()); ++k) {
    const ExtremumInformation& r = extremumInfo_[static_cast<size_t>(k)];
    if (r.type == kStrokeBegin) {
      begin = r.begin;
      beginIndex = k;
      continue;
    }
    if (r.type != kStrokeEnd) continue;
    // Class 204 strokes supply a point for the upper list only.
    if (!(r.shape == 1 || r.shape == 202 || (r.shape == 204 && type == kUpper))) continue;
    Rect box;
    GetRangeBound(b, begin, r.end, &box);
    const int extreme = type == kLower ? box.bottom : box.top;
    for (int j = k - 1; j > beginIndex; --j) {
      const ExtremumInformation& q = extremumInfo_[static_cast<size_t>(j)];
      // The turning point must match the box edge exactly, otherwise the stroke adds nothing.
      // Searching backward picks the latest one on a tie.
      if (q.type != type || ListsY(b, q.point) != extreme) continue;
      Extremum e;
      e.x = static_cast<int16_t>(ListsX(b, q.point));
      e.y = static_cast<int16_t>(extreme);
      e.source = static_cast<int16_t>(pointMap_[static_cast<size_t>(q.point)]);
      e.info = j;
      if (list->PushBack(e)) ++*count;
      break;
    }
  }
}

// Both lists must be in x order, since each scan stops at the first point not beyond the target's
// end. Direction 16 extends the left end and 32 the right; other values change nothing. For a
// target starting at x 50, source points at 10, 30 and 50 lend the first two.
bool BaselineDetector::ExtendFromOtherLine(ExtremumList* target, const ExtremumList& source,
                                           int dy, int direction) const {
  // An empty list has no end to extend from.
  if (target->Empty() || source.Empty()) return true;
  auto borrowed = [dy](Extremum e) {
    e.y = static_cast<int16_t>(e.y + dy);
    e.shift = 0;
    e.label = 110;
    // No record stands behind a borrowed point, as its y is moved by dy off the trace.
    e.info = -1;
    return e;
  };
  if (direction == 16) {
    const int firstX = (*target)[0].x;
    size_t taken = 0;
    while (taken < source.Size() && source[taken].x < firstX) ++taken;
    MutableArray<Extremum> run;
    // Gathered first and inserted as one block, so the run keeps its x order at the front.
    for (size_t i = 0; i < taken; ++i) run.PushBack(borrowed(source[i]));
    if (!run.Empty()) target->Insert(0, run.Data(), run.Size());
  } else if (direction == 32) {
    const int lastX = (*target)[target->Size() - 1].x;
    size_t start = source.Size();
    while (start > 0 && source[start - 1].x > lastX) --start;
    for (size_t i = start; i < source.Size(); ++i) target->PushBack(borrowed(source[i]));
  }
  return true;
}

// Reclassifies each stroke from its own form and its relation to the stroke just before, and
// writes the class to its end marker. The class found there beforehand decides which heights count
// as typical, so it must be read before it is overwritten.
int BaselineDetector::CountStrokes(const Trace& b, int* typicalHeight) {
  const int w = window_;
  const int n = static_cast<int>(extremumInfo_.Size());
  int strokes = 0;
  int prevClass = 0;
  int prevEnd = -1;
  int prevF = 0;
  int prevL = 0;
  Rect prevBox;
  int beginIndex = 0;
  int64_t plainSum = 0;
  int plainCount = 0;
  int64_t allSum = 0;
  int allCount = 0;
  for (int k = 0; k < n; ++k) {
    ExtremumInformation& r = extremumInfo_[static_cast<size_t>(k)];
    if (r.type == kStrokeBegin) {
      beginIndex = k;
      continue;
    }
    if (r.type != kStrokeEnd) continue;
    ++strokes;
    const int f = StrokeFirstPoint(b, extremumInfo_[static_cast<size_t>(beginIndex)].begin);
    const int l = r.end;
    Rect box;
    GetRangeBound(b, f, l, &box);
    const uint8_t before = r.shape;
    int cls = 0;
    // No turning points and narrower than the window: class 4, left out of both height sums. It
    // still becomes the previous stroke for the next one.
    if (k == beginIndex + 1 && box.right - box.left < w) {
      cls = 4;
    } else {
      const int height = box.bottom - box.top;
      allSum += height;
      ++allCount;
      if (before == 1 || before == 202) {
        plainSum += height;
        ++plainCount;
      }
      const bool straight = IsStraightRange(b, f, l, 7);
      if (!straight && !IsHorizontalBarStroke(b, extremumInfo_, k, 1)) {
        cls = 1;
      } else {
        // Steeper than wide gives 202, otherwise 2; equal extents give 2.
        cls =
            std::abs(ListsX(b, l) - ListsX(b, f)) < std::abs(ListsY(b, l) - ListsY(b, f)) ? 202 : 2;
        const Point pf = b[static_cast<size_t>(f)];
        const Point pl = b[static_cast<size_t>(l)];
        if ((prevClass == 2 || prevClass == 202) && prevEnd >= 0 &&
            SegmentsIntersect(pf, pl, b[static_cast<size_t>(prevF)], b[static_cast<size_t>(prevL)])) {
          cls = 203;
        }
        if (cls == 202 && (prevClass == 206 || prevClass == 1) && prevEnd >= 0) {
          const int m = FindLeftmostPoint(b, prevF, prevL);
          const Point pp = b.At(static_cast<size_t>(prevL));
          const int hi = std::max(pf.y, pl.y);
          const int lo = std::min(pf.y, pl.y);
          // The band is the middle half of the stroke's height: y 100 to 180 gives 100 + 45 - 25 =
          // 120 and 180 - 45 + 25 = 160.
          const int bandTop = ((hi + 2) >> 2) + lo - ((lo + 2) >> 2);
          const int bandBottom = hi - ((hi + 2) >> 2) + ((lo + 2) >> 2);
          Point q;
          // Tests this stroke's chord against the line from the previous stroke's leftmost point
          // to its last. A crossing inside the band makes 204.
          if (m >= 0 && IntersectSegments(pf, pl, b.At(static_cast<size_t>(m)), pp, &q) == kSuccess) {
            cls = q.y >= bandTop && q.y <= bandBottom ? 204 : 202;
          } else {
            // Without turning points this is the end marker itself, and the upper-type test below
            // then fails.
            const ExtremumInformation& t = extremumInfo_[static_cast<size_t>(beginIndex + 1)];
            const int turning = k - beginIndex - 1;
            const bool joined =
                GetSquaredDistanceToLine(pf, pl, pp) <= static_cast<int64_t>(3) * w * w &&
                t.type == kUpper && turning < 3 &&
                std::abs(ListsX(b, t.begin) - ListsX(b, t.end)) <=
                    std::abs(ListsY(b, t.begin) - ListsY(b, t.end)) &&
                pp.y >= bandTop && pp.y <= bandBottom;
            cls = joined ? 204 : 202;
          }
        }
      }
      if (!straight) {
        const int curl = GetCurlDirection(b, extremumInfo_, k, f, l, 7, 32, w);
        if (curl == 1) cls = 206;
        if (curl == -1) cls = 207;
        // The limit lies a third of the way down the previous box: top 100 and bottom 160 give 67
        // + 53 = 120. This test comes last so that 201 replaces 207.
        if ((curl == -1 || curl == -74) && prevClass != 0 &&
            ListsY(b, f) > (2 * prevBox.top + 1) / 3 + (prevBox.bottom + 1) / 3) {
          cls = 201;
        }
      }
    }
    r.shape = static_cast<uint8_t>(cls == 204 ? 1 : cls);
    // A pair relation also reclassifies the earlier stroke. For 204 the earlier stroke carries the
    // class and this one is stored as 1; for 203 both carry it.
    if ((cls == 203 || cls == 204) && prevEnd >= 0) {
      extremumInfo_[static_cast<size_t>(prevEnd)].shape = static_cast<uint8_t>(cls);
    }
    prevClass = cls == 204 ? 1 : cls;
    prevEnd = k;
    prevF = f;
    prevL = l;
    prevBox = box;
  }
  // Averages the strokes that came in as class 1 or 202, or else all that are not class 4. If
  // there are none, the caller's value stays as it was.
  if (typicalHeight != nullptr && strokes > 0) {
    if (plainCount > 0) {
      *typicalHeight = static_cast<int>(plainSum / plainCount);
    } else if (allCount > 0) {
      *typicalHeight = static_cast<int>(allSum / allCount);
    }
  }
  return strokes;
}

bool BaselineDetector::PrefersStrokeMode(const Trace& b, const Trace& c, const Trace& d) {
  (void)c;
  (void)d;
  // The answer is false for every input, but the call matters: it rewrites the stroke classes that
  // CollectStrokeExtrema selects by.
  CountStrokes(b, nullptr);
  return false;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
