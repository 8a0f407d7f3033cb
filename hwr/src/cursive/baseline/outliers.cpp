// Outlier verdicts on the candidate lists: descenders (101) on the lower
// list, ascenders (102) on the upper list and reversed steps (103) on both,
// with the boundary between an outlier and a reversed step resolved by a
// vote, the list's mean or the expected depth; and the paired pruning of the
// one-extreme-per-stroke lists.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/cursive/baseline/baseline_detector.h"

namespace varnel {
namespace hwr {
namespace cursive {

namespace {

inline int OutliersX(const Trace& t, int i) { return t[static_cast<size_t>(i)].x; }
inline int OutliersY(const Trace& t, int i) { return t[static_cast<size_t>(i)].y; }

// Verdicts stored in the label of a list entry, the first three also copied to the records as
// marks. The step labels 20 to 60 differ from them, so both can stand in one list while it is
// being judged.
constexpr int16_t kLowerOutlier = 101;
constexpr int16_t kUpperOutlier = 102;
constexpr int16_t kReversed = 103;
constexpr int16_t kDemoted = 110;

int16_t OutlierLabel(int type) { return type == kLower ? kLowerOutlier : kUpperOutlier; }

}  // namespace

// Withdraws the verdict of the run on one side of the border between j - 1 and j; forward takes
// the side of j. A negated label equals no verdict, so the entries stay on the list. At most three
// entries change: 101 101 103 with j = 2 and forward false becomes -101 -101 103.
void NegateLabelRun(ExtremumList* list, int j, bool forward) {
  ExtremumList& l = *list;
  const int n = static_cast<int>(l.Size());
  const int start = forward ? j : j - 1;
  if (start < 0 || start >= n) return;
  const int16_t old = l[static_cast<size_t>(start)].label;
  l[static_cast<size_t>(start)].label = static_cast<int16_t>(-old);
  const int stepDir = forward ? 1 : -1;
  for (int m = 1; m <= 2; ++m) {
    const int i = start + stepDir * m;
    if (i < 0 || i >= n || l[static_cast<size_t>(i)].label != old) break;
    l[static_cast<size_t>(i)].label = static_cast<int16_t>(-old);
  }
}

// Turns the step labels 30 (single) and 50 (pair) into 101 or 0; 20 and 40 are left for
// ClassifyReverseSteps. y grows downwards, so a positive difference is a drop, and it must exceed
// meanH. lowerHasRun confirms a step without a measured drop.
void BaselineDetector::ClassifyLowerSteps(const Trace& b, ExtremumList* lower, int meanH,
                                          bool lowerHasRun) const {
  ExtremumList& l = *lower;
  const int n = static_cast<int>(l.Size());
  const int m = meanH;
  const int records = static_cast<int>(extremumInfo_.Size());
  auto drops = [&](const Extremum& e) {
    if (e.info < 1 || e.info + 1 >= records) return false;
    const ExtremumInformation& r = extremumInfo_[static_cast<size_t>(e.info)];
    const ExtremumInformation& p = extremumInfo_[static_cast<size_t>(e.info - 1)];
    const ExtremumInformation& nx = extremumInfo_[static_cast<size_t>(e.info + 1)];
    return (p.type == kUpper && OutliersY(b, r.point) - OutliersY(b, p.point) > m) ||
           (nx.type == kUpper && OutliersY(b, r.point) - OutliersY(b, nx.point) > m);
  };
  auto excluded = [&](const Extremum& e) {
    return e.info >= 0 && extremumInfo_[static_cast<size_t>(e.info)].mark == 110;
  };
  for (int i = 0; i < n; ++i) {
    Extremum& e = l[static_cast<size_t>(i)];
    // A single step whose record is marked 110 keeps the label 30, which is no verdict, so it
    // stays on the list.
    if (e.label == 30 && !excluded(e)) {
      const bool out = drops(e) || (i > 0 && e.y - l[static_cast<size_t>(i - 1)].y > m) ||
                       (i < n - 1 && e.y - l[static_cast<size_t>(i + 1)].y > m);
      e.label = out || lowerHasRun ? kLowerOutlier : 0;
    } else if (e.label == 50 && i < n - 1) {
      Extremum& e2 = l[static_cast<size_t>(i + 1)];
      // Each half of a pair is compared only with its outer list neighbour, and both share one
      // verdict. With m = 20 and y 100, 130, 132, 101 the drops are 30 and 31, so both become 101.
      const bool first = !excluded(e) && (drops(e) || (i > 0 && e.y - l[static_cast<size_t>(i - 1)].y > m));
      const bool second = !excluded(e2) &&
                          (drops(e2) || (i + 2 < n && e2.y - l[static_cast<size_t>(i + 2)].y > m));
      const int16_t verdict = (first && second) || lowerHasRun ? kLowerOutlier : 0;
      e.label = verdict;
      e2.label = verdict;
      ++i;
    }
  }
}

// False for a record marked 110 and for a wide flat arch between two deep bottoms; otherwise true,
// also without a record. The arch test starts at the fifth entry of the list.
bool BaselineDetector::IsAscenderCandidate(const Trace& b, const ExtremumList& upper, int i,
                                           const Trace& c) const {
  const Extremum& e = upper[static_cast<size_t>(i)];
  const int records = static_cast<int>(extremumInfo_.Size());
  if (e.info < 0) return true;
  const ExtremumInformation& r = extremumInfo_[static_cast<size_t>(e.info)];
  if (r.mark == 110) return false;
  if (i > 3 && e.info >= 1 && e.info + 1 < records) {
    const ExtremumInformation& p = extremumInfo_[static_cast<size_t>(e.info - 1)];
    const ExtremumInformation& nx = extremumInfo_[static_cast<size_t>(e.info + 1)];
    if (p.type == kLower && nx.type == kLower) {
      // Two thirds of the way down from the extremum to the baseline: y 100 over a baseline of 190
      // gives 33 + 127 = 160. An arch less than a third as high as it is wide is refused when the
      // bottoms on both sides lie below that.
      const int t = (e.y + 1) / 3 + (2 * c[static_cast<size_t>(e.source)].y + 1) / 3;
      const int rise = std::max(OutliersY(b, r.begin), OutliersY(b, r.end)) - OutliersY(b, r.point);
      if (3 * rise < OutliersX(b, r.end) - OutliersX(b, r.begin) && t < OutliersY(b, nx.point)) {
        return OutliersY(b, p.point) <= t;
      }
    }
  }
  return true;
}

// Judges groups of one, two or three entries, labelled 20, 40 and 60, as a whole: one entry that
// fails clears the entire group. Every entry needs a record of shape 1 or 5, even with
// upperHasRun, which waives only the height and candidate tests.
void BaselineDetector::ClassifyUpperSteps(const Trace& b, ExtremumList* upper, int maxRise,
                                          bool upperHasRun, const Trace& c) const {
  ExtremumList& l = *upper;
  const int n = static_cast<int>(l.Size());
  auto h = [&](const Extremum& e) { return c[static_cast<size_t>(e.source)].y - e.y; };
  // At least 55 percent of maxRise, in integers: with maxRise 80 a height of 44 passes and 43 does
  // not.
  auto tall = [&](int i) { return 100 * h(l[static_cast<size_t>(i)]) >= 55 * maxRise; };
  auto ok = [&](int i) {
    const int info = l[static_cast<size_t>(i)].info;
    if (info < 0) return false;
    const uint8_t shape = extremumInfo_[static_cast<size_t>(info)].shape;
    return shape == 1 || shape == 5;
  };
  auto judge = [&](int i, int width) {
    bool all = true;
    bool strong = true;
    for (int m = i; m < i + width; ++m) {
      all = all && ok(m);
      strong = strong && IsAscenderCandidate(b, l, m, c) && tall(m);
    }
    const int16_t verdict = all && (upperHasRun || strong) ? kUpperOutlier : 0;
    for (int m = i; m < i + width; ++m) l[static_cast<size_t>(m)].label = verdict;
  };
  for (int i = 0; i < n; ++i) {
    const int16_t label = l[static_cast<size_t>(i)].label;
    if (label == 20) {
      judge(i, 1);
    } else if (label == 40 && i < n - 1) {
      judge(i, 2);
      i += 1;
    } else if (label == 60 && i < n - 2) {
      judge(i, 3);
      i += 2;
    }
  }
}

// An ascender must rise above three quarters of maxH plus a quarter of avgH: 40 and 20 give 30 + 5
// = 35, so a height of 35 is demoted and 36 stays. The label 110 is not among the verdicts that
// RemoveOutliers applies, so the entry remains on the list.
void BaselineDetector::DemoteLowAscenders(ExtremumList* upper, int maxH, int avgH, int* count,
                                          const Trace& c) const {
  const int limit = (maxH - ((maxH + 2) >> 2)) + ((avgH + 2) >> 2);
  for (Extremum& e : *upper) {
    if (e.label != kUpperOutlier) continue;
    if (c[static_cast<size_t>(e.source)].y - e.y <= limit) {
      e.label = kDemoted;
      --*count;
    }
  }
}

// Works on the step labels that the outlier classification leaves: 30 and 50 for the upper list,
// 20 and 40 for the lower. A step becomes 103 when it lies close to an adjacent opposite extreme,
// next to a stroke's begin or end marker, or far from a list neighbour.
void BaselineDetector::ClassifyReverseSteps(const Trace& b, ExtremumList* list, int type,
                                            int meanH, int firstX, int lastX) const {
  ExtremumList& l = *list;
  const int n = static_cast<int>(l.Size());
  const bool upper = type == kUpper;
  const int other = upper ? kLower : kUpper;
  const int16_t single = upper ? 30 : 20;
  const int16_t pair = upper ? 50 : 40;
  const int m = meanH;
  const int records = static_cast<int>(extremumInfo_.Size());
  static const ExtremumInformation kNone{};
  auto rec = [&](int i) -> const ExtremumInformation& {
    return i >= 0 && i < records ? extremumInfo_[static_cast<size_t>(i)] : kNone;
  };
  auto nearOther = [&](int info) {
    const ExtremumInformation& r = rec(info);
    const ExtremumInformation& p = rec(info - 1);
    const ExtremumInformation& nx = rec(info + 1);
    return (p.type == other && std::abs(OutliersY(b, r.point) - OutliersY(b, p.point)) < m) ||
           (nx.type == other && std::abs(OutliersY(b, r.point) - OutliersY(b, nx.point)) < m);
  };
  auto side = [&](int i, int neighbour) {
    const int info = l[static_cast<size_t>(i)].info;
    if (info < 0) return false;
    return nearOther(info) || rec(info - 1).type == kStrokeBegin ||
           rec(info + 1).type == kStrokeEnd ||
           (neighbour >= 0 && neighbour < n &&
            std::abs(l[static_cast<size_t>(i)].y - l[static_cast<size_t>(neighbour)].y) > m);
  };
  for (int i = 0; i < n; ++i) {
    Extremum& e = l[static_cast<size_t>(i)];
    if (e.info < 0) continue;
    const ExtremumInformation& r = rec(e.info);
    if (e.label == single && r.mark != 110) {
      if (r.shape == 5) {
        e.label = 0;
      } else if (side(i, -1) || (i > 0 && std::abs(e.y - l[static_cast<size_t>(i - 1)].y) > m) ||
                 (i < n - 1 && std::abs(e.y - l[static_cast<size_t>(i + 1)].y) > m)) {
        e.label = kReversed;
      }
    } else if (e.label == pair && i < n - 1) {
      Extremum& e2 = l[static_cast<size_t>(i + 1)];
      const ExtremumInformation& r2 = rec(e2.info);
      // Besides unusable records, the position can clear a pair: when it opens the list at or left
      // of firstX, or when it closes the upper list at or right of lastX with a bottom following.
      const bool clear =
          e2.info < 0 || r.mark == 110 || r.shape == 5 || r2.mark == 110 || r2.shape == 5 ||
          (upper && i == n - 2 && rec(e2.info + 1).type == kLower && lastX <= e2.x) ||
          (i == 0 && l[0].x <= firstX);
      if (clear) {
        e.label = 0;
        e2.label = 0;
      } else if (side(i, i - 1) && side(i + 1, i + 2)) {
        e.label = kReversed;
        e2.label = kReversed;
      }
      ++i;
    }
  }
}

// Settles each border between an outlier run and a reversed run by the vote: 1 spares the reversed
// side, -1 spares the outliers. A vote of 0 would just negate the entry before the border, so the
// caller excludes it.
void BaselineDetector::ResolveBoundariesByVote(ExtremumList* list, int type, int vote) const {
  const int16_t lbl = OutlierLabel(type);
  ExtremumList& l = *list;
  for (int j = 1; j < static_cast<int>(l.Size()); ++j) {
    if (l[static_cast<size_t>(j)].label == lbl && l[static_cast<size_t>(j - 1)].label == kReversed) {
      NegateLabelRun(list, j, vote == -1);
    }
    if (l[static_cast<size_t>(j)].label == kReversed && l[static_cast<size_t>(j - 1)].label == lbl) {
      NegateLabelRun(list, j, vote == 1);
    }
  }
}

// Spares the side whose value is closer to the mean of the unjudged entries: with mean 40, values
// 46 at j and 20 before it spare j. With fewer than two such entries nothing is changed, and 1
// tells the caller to go by depth instead.
int BaselineDetector::ResolveBoundariesByMean(ExtremumList* list, int type, int minRise,
                                              const Trace& c) const {
  const int16_t lbl = OutlierLabel(type);
  ExtremumList& l = *list;
  const bool upper = type == kUpper;
  auto v = [&](const Extremum& e) {
    return upper ? c[static_cast<size_t>(e.source)].y - e.y : static_cast<int>(e.y);
  };
  int64_t sum = 0;
  int count = 0;
  for (const Extremum& e : l) {
    if (e.label == lbl || e.label == kReversed) continue;
    sum += v(e);
    ++count;
  }
  if (count < 2) return 1;
  const int mean = static_cast<int>(sum / count);
  for (int j = 1; j < static_cast<int>(l.Size()); ++j) {
    const Extremum& ej = l[static_cast<size_t>(j)];
    const Extremum& ep = l[static_cast<size_t>(j - 1)];
    const bool boundary = (ej.label == lbl && ep.label == kReversed) ||
                          (ej.label == kReversed && ep.label == lbl);
    if (!boundary) continue;
    // A top that rises at least minRise keeps its outlier verdict whatever the mean says, and the
    // reversed side is spared. minRise below 1 switches this off.
    if (upper && minRise >= 1) {
      if (v(ej) >= minRise && ej.label == lbl) {
        NegateLabelRun(list, j, false);
        continue;
      }
      if (v(ep) >= minRise && ep.label == lbl) {
        NegateLabelRun(list, j, true);
        continue;
      }
    }
    NegateLabelRun(list, j, std::abs(v(ej) - mean) < std::abs(v(ep) - mean));
  }
  return 0;
}

void BaselineDetector::ResolveBoundariesByDepth(const Trace& b, ExtremumList* list, int type,
                                                int depth, int maxH, int minRise,
                                                const Trace& c) const {
  const int16_t lbl = OutlierLabel(type);
  ExtremumList& l = *list;
  const bool upper = type == kUpper;
  auto value = [&](const Extremum& e) {
    return upper ? c[static_cast<size_t>(e.source)].y - e.y : GetExtremumDepth(b, e, kLower);
  };
  for (int j = 1; j < static_cast<int>(l.Size()); ++j) {
    const Extremum& ej = l[static_cast<size_t>(j)];
    const Extremum& ep = l[static_cast<size_t>(j - 1)];
    const bool boundary = (ej.label == lbl && ep.label == kReversed) ||
                          (ej.label == kReversed && ep.label == lbl);
    if (!boundary) continue;
    if (!upper) {
      const bool outlierIsJ = ej.label == lbl;
      const Extremum& rev = outlierIsJ ? ep : ej;
      const Extremum& out = outlierIsJ ? ej : ep;
      if (rev.info >= 1 &&
          extremumInfo_[static_cast<size_t>(rev.info - 1)].type == kStrokeBegin &&
          value(out) < depth + (depth >> 1)) {
        NegateLabelRun(list, j, outlierIsJ);
      }
    }
    if (upper && minRise >= 1) {
      if (ej.label == lbl && value(ej) >= minRise) {
        NegateLabelRun(list, j, false);
        continue;
      }
      if (ep.label == lbl && value(ep) >= minRise) {
        NegateLabelRun(list, j, true);
        continue;
      }
    }
    const int vj = value(l[static_cast<size_t>(j)]);
    const int vp = value(l[static_cast<size_t>(j - 1)]);
    // A value of at most an eighth of maxH, 10 or less for maxH 80, sends the negation to the
    // other side of the border. The entry before the border is tested first, so it decides when
    // both are that small. Otherwise the side closer to the expected depth is negated.
    if (maxH >= 8 * vp) {
      NegateLabelRun(list, j, true);
    } else if (maxH >= 8 * vj) {
      NegateLabelRun(list, j, false);
    } else {
      NegateLabelRun(list, j, std::abs(vj - depth) < std::abs(vp - depth));
    }
  }
}

// Removes outliers first, then reversed steps, and returns true when it removed either. A list of
// one entry has no steps and is left alone. The records of removed entries keep the verdict as
// their mark, which ScoreLines reads.
bool BaselineDetector::RemoveOutliers(const Trace& b, ExtremumList* list, int count, int type,
                                      int depth, int size, int meanH, int maxH, int firstX,
                                      int lastX, int vote, bool retried, int maxRise,
                                      int crossHeight, bool upperHasRun, bool lowerHasRun,
                                      const Trace& c) {
  if (list->Empty()) return false;
  for (Extremum& e : *list) e.label = 0;
  if (list->Size() == 1) return false;
  const int16_t lbl = OutlierLabel(type);
  // The order matters: the labelling sets the step labels, the two classifiers turn them into
  // verdicts, and only then can the borders between 101 or 102 and 103 be settled.
  auto pass = [&]() {
    LabelSteppedExtrema(b, list, count, size, type, firstX, lastX, false, false, c);
    LabelSteppedRuns(b, list, size, type, firstX, lastX, type == kLower ? 1 : 2, false, false, c);
    if (type == kLower) {
      ClassifyLowerSteps(b, list, meanH, lowerHasRun);
    } else {
      ClassifyUpperSteps(b, list, maxRise, upperHasRun, c);
      int k = 0;
      int maxOther = 0;
      int64_t sum = 0;
      int others = 0;
      for (const Extremum& e : *list) {
        if (e.label == kUpperOutlier) {
          ++k;
          continue;
        }
        const int h = c[static_cast<size_t>(e.source)].y - e.y;
        // The first height is taken as it is, since heights are negative for tops below the
        // baseline.
        maxOther = others == 0 ? h : std::max(maxOther, h);
        sum += h;
        ++others;
      }
      const int avg = others == 0 ? 0 : static_cast<int>(sum / others);
      if (k > 0) DemoteLowAscenders(list, maxOther, avg, &k, c);
    }
    ClassifyReverseSteps(b, list, type, meanH, firstX, lastX);
    const int w = window_;
    if (retried && vote != 0) {
      ResolveBoundariesByVote(list, type, vote);
    } else if (ResolveBoundariesByMean(list, type, crossHeight - w, c) == 1) {
      ResolveBoundariesByDepth(b, list, type, depth, maxH, crossHeight - w, c);
    }
  };
  // Copies a verdict onto the records of the elements that carry it, clears
  // every other label and removes the judged elements.
  auto apply = [&](int16_t verdict) {
    for (Extremum& e : *list) {
      if (e.label == verdict) {
        if (e.info >= 0) extremumInfo_[static_cast<size_t>(e.info)].mark = static_cast<uint8_t>(verdict);
      } else {
        e.label = 0;
      }
    }
    RemoveExtremaWithLabel(list, verdict);
  };
  pass();
  bool result = false;
  bool any = false;
  for (const Extremum& e : *list) any = any || e.label == lbl;
  if (any) {
    apply(lbl);
    result = true;
    if (list->Empty()) return result;
    // Removing the outliers changes which entries are neighbours, so the steps are labelled afresh
    // and the reversed verdicts come from this second pass.
    pass();
  }
  int k103 = 0;
  for (const Extremum& e : *list) k103 += e.label == kReversed ? 1 : 0;
  if (k103 == 0) return result;
  apply(kReversed);
  return true;
}

// Cooperates with a call for the opposite list through shape 205 in extremumInfo_: entries whose
// record carries it are removed first, and the removals of the first labelling round set it on
// neighbouring records. lbl serves only as a removal tag here; no mark is written.
bool BaselineDetector::RelabelPairedRuns(const Trace& b, ExtremumList* list, int count, int type,
                                         int size, const Trace& c) {
  const int16_t lbl = OutlierLabel(type);
  const int other = type == kLower ? kUpper : kLower;
  const int records = static_cast<int>(extremumInfo_.Size());
  for (Extremum& e : *list) {
    e.label = e.info >= 0 && extremumInfo_[static_cast<size_t>(e.info)].shape == 205 ? lbl : 0;
  }
  RemoveExtremaWithLabel(list, lbl);
  const Trace empty;
  LabelSteppedExtrema(b, list, count, size, type, 0, 32767, true, false, c);
  LabelSteppedRuns(empty, list, size, type, 0, 32767, 1, true, false, c);
  const int16_t along = type == kLower ? 30 : 20;
  const int16_t alongPair = type == kLower ? 50 : 40;
  auto flag = [&](int index, bool onlyOther) {
    if (index < 0 || index >= records) return;
    ExtremumInformation& r = extremumInfo_[static_cast<size_t>(index)];
    if (!onlyOther || r.type == other) r.shape = 205;
  };
  auto shapeOf = [&](int index) {
    return index >= 0 && index < records ? extremumInfo_[static_cast<size_t>(index)].shape : 0;
  };
  const int n = static_cast<int>(list->Size());
  for (int j = 0; j < n;) {
    Extremum& e = (*list)[static_cast<size_t>(j)];
    if (e.label == along && shapeOf(e.info) == 202 && e.info >= 0) {
      e.label = lbl;
      flag(e.info - 1, false);
      flag(e.info + 1, false);
      ++j;
    } else if (e.label == alongPair && j < n - 1) {
      Extremum& e2 = (*list)[static_cast<size_t>(j + 1)];
      if (e.info >= 0 && shapeOf(e.info) == 202 && shapeOf(e.info + 1) == 202) {
        e.label = lbl;
        e2.label = lbl;
        for (const Extremum* x : {&e, &e2}) {
          // onlyOther keeps one half of a pair from flagging the other when their records are
          // adjacent, as both have the list's own type.
          flag(x->info - 1, true);
          flag(x->info + 1, true);
        }
      }
      j += 2;
    } else {
      ++j;
    }
  }
  RemoveExtremaWithLabel(list, lbl);
  for (Extremum& e : *list) e.label = 0;
  LabelSteppedExtrema(b, list, count, size, type, 0, 32767, false, false, c);
  LabelSteppedRuns(empty, list, size, type, 0, 32767, 1, false, false, c);
  const int16_t against = type == kLower ? 20 : 30;
  for (Extremum& e : *list) {
    // After the second labelling only single steps against the outlier direction are removed, 20
    // on the lower list and 30 on the upper; pairs labelled 40 or 50 stay.
    if (e.label == against) e.label = kReversed;
  }
  RemoveExtremaWithLabel(list, kReversed);
  return true;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
