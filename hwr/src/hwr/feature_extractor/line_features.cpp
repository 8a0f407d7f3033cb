/*
 * Derives line-level features from the ink and from records that earlier modules left in the
 * DataMap. The Thai band comes from two smoothed histograms, MainSub flags each segment by its
 * box, turning points and nearby ink, CorpusLine measures the line's top and piece heights, and
 * two modules turn heights into a space width. Order matters: MainSub needs SegmentBound and
 * BaseLine, CorpusLine needs these and MainSub, and the digit width needs CorpusLine and BaseLine.
 * Each Run checks its arguments first and publishes its record last.
 */
#include "hwr/src/hwr/feature_extractor/line_features.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "hwr/src/hwr/feature_extractor/baseline.h"
#include "hwr/src/hwr/feature_extractor/closedshape.h"
#include "hwr/src/hwr/feature_extractor/feature_util.h"
#include "hwr/src/hwr/feature_extractor/line_bands.h"
#include "hwr/src/hwr/feature_extractor/overlap.h"
#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/feature_extractor/stroke_features.h"
#include "hwr/src/hwr/geometry/geometry.h"
#include "hwr/src/hwr/geometry/raster.h"
#include "hwr/src/hwr/line_segmenter/stroke_grouping.h"
#include "hwr/src/hwr/line_segmenter/trace_line.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kLineFeaturesSource[] = "feature_extractor/line_features";

// Clamps rather than wraps, so a coordinate difference beyond 32 bits keeps its sign: 3000000000
// becomes 2147483647.
int32_t Narrow(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}


// ---------------------------------------------------------------- ThaiBaseLine

// Band search of a histogram for the Thai band.
Pair<int, int> ThaiBandSearch(const MutableArray<int>& h, int t, int m) {
  const feature::DenseRuns runs = feature::FindDenseRuns(h, t);
  // A best run of length m or more is the band. Otherwise the band spans the first to the last row
  // above t, gaps included: with m = 8, runs 10 to 14 and 30 to 36 have a best length of 6, so the
  // result is 10 to 36.
  if (runs.best.second - runs.best.first >= m) return runs.best;
  const int n = static_cast<int>(h.Size());
  int start = runs.last_start;
  int end = runs.last_end;
  for (int k = 0; k < n; ++k) {
    if (h[k] > t) {
      start = k;
      break;
    }
  }
  // Row 0 is not tested: if it is the only row above t, last_end is already 0.
  for (int k = n - 1; k >= 1; --k) {
    if (h[k] > t) {
      end = k;
      break;
    }
  }
  return Pair<int, int>{start, end};
}

// ---------------------------------------------------------------- CorpusLine

struct PieceGroup {
  Rect box;
  std::vector<int> strokes;
};

// Merges group j into group i and erases j. It needs i < j, so that the erase leaves index i in
// place. The caller must not advance j afterwards, because the next group has moved into that
// slot, and must sort the merged stroke list itself.
void Absorb(std::vector<PieceGroup>* groups, size_t i, size_t j) {
  PieceGroup& g = (*groups)[i];
  const PieceGroup& o = (*groups)[j];
  g.box.left = std::min(g.box.left, o.box.left);
  g.box.top = std::min(g.box.top, o.box.top);
  g.box.right = std::max(g.box.right, o.box.right);
  g.box.bottom = std::max(g.box.bottom, o.box.bottom);
  g.strokes.insert(g.strokes.end(), o.strokes.begin(), o.strokes.end());
  groups->erase(groups->begin() + static_cast<std::ptrdiff_t>(j));
}

// The strokes of the trace as entry ranges [first, last], each ending at its
// closing entry (or at the trace's last entry).
std::vector<std::pair<size_t, size_t>> CorpusStrokes(const TraceBase<Point>& trace) {
  std::vector<std::pair<size_t, size_t>> strokes;
  const size_t n = trace.Size();
  if (n < 2) return strokes;
  size_t start = 0;
  for (size_t i = 1; i < n; ++i) {
    const Point& p = trace[i];
    if (TraceBase<Point>::IsAttrib(p) && p.y != 0) {
      strokes.emplace_back(start, i);
      start = i + 1;
    } else if (i == n - 1) {
      strokes.emplace_back(start, i);
    }
  }
  return strokes;
}

// Joins strokes into pieces, first by the position of their boxes, then by writing order. Groups
// after i are still unmerged and hold one stroke each, so front() is their whole list.
std::vector<TraceBase<Point>> BuildPieces(const TraceBase<Point>& trace) {
  const auto strokes = CorpusStrokes(trace);
  std::vector<PieceGroup> groups;
  groups.reserve(strokes.size());
  for (size_t s = 0; s < strokes.size(); ++s) {
    // The box leaves out the range's last entry.
    const TraceBase<Point>::ConstRange range(trace.begin() + strokes[s].first,
                                             trace.begin() + strokes[s].second);
    groups.push_back(PieceGroup{PointBound(range), {static_cast<int>(s)}});
  }
  for (size_t i = 0; i < groups.size(); ++i) {
    bool absorbed = true;
    // A merge enlarges box i, so groups passed over before may now qualify; the scan repeats until
    // a full round merges nothing.
    while (absorbed) {
      absorbed = false;
      for (size_t j = i + 1; j < groups.size();) {
        if (StartsLeftOfCenter(groups[i].box, groups[j].box)) {
          Absorb(&groups, i, j);
          absorbed = true;
        } else {
          ++j;
        }
      }
    }
    std::sort(groups[i].strokes.begin(), groups[i].strokes.end());
    for (size_t j = i + 1; j < groups.size();) {
      // A stroke written between the group's first and last strokes belongs to it: group {0, 3}
      // takes in stroke 1. The list is sorted again at once because back() bounds the test; left
      // as {0, 3, 1}, it would miss stroke 2.
      const int first = groups[j].strokes.front();
      if (first > groups[i].strokes.front() && first < groups[i].strokes.back()) {
        Absorb(&groups, i, j);
        std::sort(groups[i].strokes.begin(), groups[i].strokes.end());
      } else {
        ++j;
      }
    }
  }
  std::vector<TraceBase<Point>> pieces(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    for (int s : groups[g].strokes) {
      for (size_t e = strokes[s].first; e <= strokes[s].second; ++e) pieces[g].PushBack(trace[e]);
    }
  }
  return pieces;
}

int32_t TypicalPieceHeight(const std::vector<Rect>& boxes) {
  if (boxes.empty()) return 0;
  std::vector<int64_t> heights;
  heights.reserve(boxes.size());
  for (const Rect& b : boxes) heights.push_back(int64_t{b.bottom} - b.top);
  // Mean of the upper half of the heights, so small pieces do not pull it down; an odd count
  // includes the middle one. Heights 10, 20, 30, 40, 50 give m = 2 and (30 + 40 + 50) / 3 = 40.
  if (heights.size() >= 2) {
    std::vector<int64_t> sorted = heights;
    std::sort(sorted.begin(), sorted.end());
    const size_t m = sorted.size() / 2;
    int64_t sum = 0;
    for (size_t k = m; k < sorted.size(); ++k) sum += sorted[k];
    const int32_t h = Narrow(sum / static_cast<int64_t>(sorted.size() - m));
    if (h != 0) return h;
  }
  return Narrow(heights.front());
}

}  // namespace

// ------------------------------------------------------------------- ThaiBaseLine

ThaiBaseLine::DataType ThaiBaseLine::HistogramBand(const TraceBase<Point>& trace) {
  const Pair<int, int> extent = feature::YExtent(trace);
  const DataType whole{extent.first, extent.second};
  // A run must reach a fifth of the y extent to stand alone: ink from 0 to 100 needs length 20.
  // The upper edge comes from the row profile and the lower edge from the stroke coverage; if
  // either histogram or its threshold fails, the whole extent is the band.
  const int m = static_cast<int>((int64_t{extent.second} - extent.first) / 5);
  const StrokeRanges ranges(trace, -1);
  MutableArray<int> coverage;
  if (trace.Empty()) {
    coverage.PushBack(0);
  } else if (GetStrokeCoverageHistogram(trace, ranges, 1, &coverage) != kSuccess) {
    return whole;
  }
  SmoothHistogram(&coverage);
  MutableArray<int> profile;
  if (feature::GetRowProfile(trace, &profile) != kSuccess || profile.Empty()) return whole;
  SmoothHistogram(&profile);
  int tc = 0;
  if (!GetOtsuThreshold(coverage, &tc)) return whole;
  const Pair<int, int> band_c = ThaiBandSearch(coverage, tc, m);
  int tp = 0;
  if (!GetOtsuThreshold(profile, &tp)) return whole;
  const Pair<int, int> band_p = ThaiBandSearch(profile, tp, m);
  // The two edges come from different histograms; a coverage band that ends
  // above the density band's start would give an inverted band, so the
  // density band is taken whole then.
  if (band_p.first > band_c.second) return DataType{band_p.first, band_p.second};
  return DataType{band_p.first, band_c.second};
}

Result ThaiBaseLine::Run(TraceBase<Point>* trace, StrokeSegments* /*segments*/, DataMap* data) {
  if (trace == nullptr || data == nullptr)
    return FEATURE_RUN_FAILURE(kLineFeaturesSource, kInvalidArgument);
  return feature::GuardRun(kLineFeaturesSource, __LINE__, [&] {
    DataType band{0, 0};
    const size_t strokes = feature::CountStrokes(*trace);
    // With one to three strokes, the first segment's box serves as the band if SegmentBound has a
    // record; all other cases go to the histograms.
    const auto* boxes = strokes >= 1 && strokes <= 3 ? data->FindModuleData<SegmentBound::DataType>("SegmentBound")
                                                     : nullptr;
    if (boxes != nullptr && !boxes->Empty()) {
      band = DataType{(*boxes)[0].top, (*boxes)[0].bottom};
    } else {
      band = HistogramBand(*trace);
    }
    data->SetModuleData<DataType>("ThaiBaseLine", band);
    return kSuccess;
  });
}

// ------------------------------------------------------------------------ MainSub

bool MainSub::TurnsRightThenDown(const Point* p, size_t count) {
  // Looks for a step at angle 61 to 119 followed by one with a larger angle, then for a later step
  // at 151 to 209. Four points with step angles 90, 130, 170 give true: k = 1 starts the turn, and
  // j = 3 is in the second window and is the last point. Three points give false, because j
  // reaches last before that window is tested.
  if (count < 3) return false;
  const size_t last = count - 1;
  auto angle = [p](size_t u, size_t v) {
    return GetDirectionAngle(Narrow(int64_t{p[v].y} - p[u].y), Narrow(int64_t{p[v].x} - p[u].x));
  };
  size_t k = 1;
  while (k < last) {
    const int a = angle(k - 1, k);
    const int b = angle(k, k + 1);
    if (!(a >= 61 && a <= 119 && a < b)) {
      ++k;
      continue;
    }
    int r = a;
    size_t j = k + 1;
    if (j >= last) return false;
    bool restart = false;
    while (!restart) {
      ++j;
      const int c = angle(j - 1, j);
      // The direction fell below r, so the search for a start resumes at j. As j is beyond k, the
      // outer loop always moves forward.
      if (c < r) {
        k = j;
        restart = true;
        continue;
      }
      if (c >= 151 && c <= 209) {
        if (j >= last) return true;
        // Look ahead: the downward run must go on without turning back.
        int sharp = 0;
        int gentle = 0;
        for (size_t m = j + 1;; ++m) {
          const int e = angle(m - 2, m - 1);
          const int f = angle(m - 1, m);
          r = e;
          // A drop of 20 or more between neighbouring steps is sharp. The run is accepted if it
          // reaches the last point with no angle outside 90 to 270 and no more sharp steps than
          // gentle ones; otherwise the scan goes on from j, with r left at the last e.
          if (e > f + 19) {
            ++sharp;
          } else {
            ++gentle;
          }
          if (f < 90 || f > 270) break;
          if (m >= last) {
            if (sharp > gentle) break;
            return true;
          }
        }
      } else if (j >= last) {
        return false;
      }
    }
  }
  return false;
}

Result MainSub::Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) {
  if (trace == nullptr || segments == nullptr || data == nullptr) {
    return FEATURE_RUN_FAILURE(kLineFeaturesSource, kInvalidArgument);
  }
  const size_t n = segments->Size();
  const auto* boxes = data->FindModuleData<SegmentBound::DataType>("SegmentBound");
  const auto* band = data->FindModuleData<BaseLine::DataType>("BaseLine");
  if (boxes == nullptr || band == nullptr || boxes->Size() < n)
    return FEATURE_RUN_FAILURE(kLineFeaturesSource, kInvalidArgument);
  // These four records are optional. Missing or too short, they read as zero or a default item;
  // without LocalMinMaxima, no segment can become main in step 3.
  const auto* turns = data->FindModuleData<LocalMinMaxima::DataType>("LocalMinMaxima");
  const auto* overlap = data->FindModuleData<OverLap::DataType>("OverLap");
  const auto* closed = data->FindModuleData<ClosedShape::DataType>("ClosedShape");
  const auto* apart = data->FindModuleData<BaseApartLength::DataType>("BaseApartLength");
  return feature::GuardRun(kLineFeaturesSource, __LINE__, [&] {
    DataType flags;
    if (n > 0) flags.Resize(n, 0);
    if (flags.Size() != n) return kOutOfMemory;
    if (n > 0) flags[0] = kMain;
    // Point positions of the segments; scans stop at the trace's size.
    std::vector<size_t> start(n + 1, 0);
    std::vector<size_t> count(n, 0);
    for (size_t i = 0; i < n; ++i) {
      count[i] = feature::SegmentPointCount((*segments)[i]);
      start[i + 1] = start[i] + count[i];
    }
    const size_t limit = trace->Size();
    auto turn = [&](size_t k) { return turns != nullptr && k < turns->Size() ? (*turns)[k] : 0; };
    auto item = [&](size_t k) {
      return overlap != nullptr && k < overlap->Size() ? (*overlap)[k] : OverLap::Item{};
    };
    auto points_of = [&](size_t i) {
      // The end is capped at the trace size but never lies before the start: start 10 and count 5
      // give [10, 12) with limit 12, and an empty range with limit 8.
      const size_t end = std::min(start[i] + count[i], std::max(limit, start[i]));
      return std::pair<size_t, size_t>(start[i], end);
    };

    // 1. Contact with the band.
    if (n > 1) {
      const int64_t h = int64_t{band->bottom} - band->top;
      for (size_t i = 0; i < n; ++i) {
        const Rect& box = (*boxes)[i];
        // Signed overlap of box and band, negative when they are apart. The integer test h / ov <=
        // 1 asks for more than half the band: with h = 40, an overlap of 21 gives 1 and main,
        // while 20 gives 2 and leaves the flag unchanged. Zero is handled first, which keeps the
        // division defined.
        const int64_t ov = int64_t{std::min(band->bottom, box.bottom)} - std::max(band->top, box.top);
        if (ov < 0) {
          flags[i] = kSub;
        } else if (ov == 0) {
          if (box.top >= band->top && box.bottom <= band->bottom) flags[i] = kMain;
        } else if (h / ov <= 1) {
          flags[i] = kMain;
        }
      }
    }
    // 2. Short strokes.
    for (size_t i = 0; i < n; ++i) {
      if (flags[i] == 0 && count[i] < 3) flags[i] = kSub;
    }
    // 3. Turning points.
    for (size_t i = 0; i < n; ++i) {
      if (flags[i] != 0) continue;
      const auto [first, end] = points_of(i);
      int c = 0;
      for (size_t k = first; k < end; ++k) c += turn(k) != 0 ? 1 : 0;
      // At least four turning points make a segment main. No flag is 0 after this step.
      flags[i] = c > 3 ? kMain : kSub;
    }
    // 4. Other ink above and below subordinate strokes.
    for (size_t i = 0; i < n; ++i) {
      if ((flags[i] & kSub) == 0) continue;
      const auto [first, end] = points_of(i);
      int bits = 0;
      for (size_t k = first; k < end; ++k) {
        const OverLap::Item it = item(k);
        if (it.other_above) bits |= kAboveOrOver;
        if (it.other_below) bits |= kBelowOrUnder;
      }
      // Ink on both sides makes the segment main and drops its subordinate flag; ink on one side
      // only records that side.
      if (bits == (kAboveOrOver | kBelowOrUnder)) {
        flags[i] = kMain;
      } else {
        flags[i] |= bits;
      }
    }
    // 5. Distance from the band, when the segments are not the strokes.
    if (boxes->Size() != feature::CountStrokes(*trace) && band->bottom == 0) {
      for (size_t i = 0; i < n; ++i) {
        if ((flags[i] & kMain) == 0) continue;
        const int d = apart != nullptr && i < apart->Size() ? (*apart)[i] : 0;
        if (d < 0) flags[i] |= kAboveOrOver;
        if (d > 0) flags[i] |= kBelowOrUnder;
      }
    }
    // 6. Shape marks.
    for (size_t i = 0; i < n; ++i) {
      const auto [first, end] = points_of(i);
      if (count[i] == 0) continue;
      if (count[i] == 1) {
        flags[i] |= kDot;
        continue;
      }
      int upper = 0;
      int lower = 0;
      bool is_closed = false;
      bool self = false;
      for (size_t k = first; k < end; ++k) {
        upper += turn(k) == 1 ? 1 : 0;
        lower += turn(k) == -1 ? 1 : 0;
        if (closed != nullptr && k < closed->Size() && (*closed)[k] != 0) is_closed = true;
        const OverLap::Item it = item(k);
        if (it.own_above || it.own_below) self = true;
      }
      const Point* p = (*segments)[i].first;
      const int a = GetDirectionAngle(Narrow(int64_t{p[count[i] - 1].y} - p[0].y),
                                      Narrow(int64_t{p[count[i] - 1].x} - p[0].x));
      // Each class has two opposite windows, so the writing direction does not matter: 45 and 225
      // are both rising. Angles within 10 of 0, 180 or 360 get no chord bit.
      if ((a >= 80 && a <= 100) || (a >= 260 && a <= 280)) {
        flags[i] |= kChordFlat;
      } else if ((a >= 11 && a <= 79) || (a >= 191 && a <= 259)) {
        flags[i] |= kChordRising;
      } else if ((a >= 101 && a <= 169) || (a >= 281 && a <= 349)) {
        flags[i] |= kChordFalling;
      }
      constexpr int kChordBits = kChordFalling | kChordRising | kChordFlat;
      int mark = 0;
      // Turning points are tested before the loop, so a closed stroke with a single upper turn is
      // an arch. A mark replaces the chord bit; without a mark the chord bit stays.
      if (upper == 1 && lower == 0) {
        mark = kArch;
      } else if (upper == 1 && lower == 1) {
        mark = kWave;
      } else if (upper == 0 && lower == 1) {
        mark = kCup;
      } else if (is_closed && self) {
        mark = kSelfLoop;
      }
      if (mark != 0) flags[i] = (flags[i] & ~kChordBits) | mark;
      TraceBase<Point> copy;
      copy.Reserve(count[i] + 1);
      for (size_t k = 0; k < count[i]; ++k) copy.PushBack(Point{p[k].x, p[k].y, 0});
      // The count leaves out the segment's closing entry, so the copy gets its own.
      copy.PushBackAttrib(1);
      if (IsStraightTrace(copy)) flags[i] |= kStraight;
    }
    // 7. Right-then-down turns.
    for (size_t i = 0; i < n; ++i) {
      if (count[i] >= 3 && TurnsRightThenDown((*segments)[i].first, count[i]))
        flags[i] |= kRightThenDown;
    }
    data->SetModuleData<DataType>("MainSub", flags);
    return kSuccess;
  });
}

// --------------------------------------------------------------------- CorpusLine

bool CorpusLine::HasShortPieces(const TraceBase<Point>& trace, int32_t bottom) {
  const std::vector<TraceBase<Point>> pieces = BuildPieces(trace);
  if (pieces.empty()) return false;
  std::vector<Rect> boxes;
  boxes.reserve(pieces.size());
  for (const auto& piece : pieces) boxes.push_back(PointBound(piece));
  const int64_t h = TypicalPieceHeight(boxes);
  if (h == 0) return false;
  int64_t total = 0;
  int64_t tall = 0;
  for (const Rect& box : boxes) {
    const int64_t width = int64_t{box.right} - box.left;
    total += width;
    // How far the piece's top rises above the band's bottom, relative to the typical height, in
    // percent. With h = 50 and bottom = 100, a top at 55 gives -10 and counts as tall; a top at 56
    // gives -12 and does not.
    const int64_t r = ((int64_t{bottom} - box.top) - h) * 100 / h;
    if (r >= -10) tall += width;
  }
  if (total == 0) return false;
  // Pieces weigh by width: 160 tall out of 200 gives 80 and true, 162 gives 81 and false.
  return tall * 100 / total <= 80;
}

Result CorpusLine::Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) {
  if (trace == nullptr || segments == nullptr || data == nullptr) {
    return FEATURE_RUN_FAILURE(kLineFeaturesSource, kInvalidArgument);
  }
  const size_t n = segments->Size();
  const auto* flags = data->FindModuleData<MainSub::DataType>("MainSub");
  const auto* boxes = data->FindModuleData<SegmentBound::DataType>("SegmentBound");
  const auto* band = data->FindModuleData<BaseLine::DataType>("BaseLine");
  if (flags == nullptr || boxes == nullptr || band == nullptr || flags->Size() < n || boxes->Size() < n) {
    return FEATURE_RUN_FAILURE(kLineFeaturesSource, kInvalidArgument);
  }
  return feature::GuardRun(kLineFeaturesSource, __LINE__, [&] {
    // The top stays at the largest int32 value when no segment is free of the subordinate flag.
    DataType record{std::numeric_limits<int32_t>::max(), false, 0};
    for (size_t s = 0; s < n; ++s) {
      if (((*flags)[s] & MainSub::kSub) == 0 && (*boxes)[s].top < record.top)
        record.top = (*boxes)[s].top;
    }
    record.has_short_pieces = HasShortPieces(*trace, band->bottom);
    record.stroke_height = GetAverageStrokeHeight(*trace);
    data->SetModuleData<DataType>("CorpusLine", record);
    return kSuccess;
  });
}

// ------------------------------------------------------------ SpaceWidthThreadhold

Result SpaceWidthThreadhold::Run(TraceBase<Point>* /*trace*/, StrokeSegments* /*segments*/, DataMap* data) {
  if (data == nullptr) return FEATURE_RUN_FAILURE(kLineFeaturesSource, kInvalidArgument);
  const auto* band = data->FindModuleData<BaseLine::DataType>("BaseLine");
  if (band == nullptr) return FEATURE_RUN_FAILURE(kLineFeaturesSource, kInvalidArgument);
  return feature::GuardRun(kLineFeaturesSource, __LINE__, [&] {
    // 32-bit difference, wrapping as the record's width does.
    const auto d = static_cast<int32_t>(static_cast<uint32_t>(band->bottom) - static_cast<uint32_t>(band->top));
    data->SetModuleData<DataType>("SpaceWidthThreadhold", DataType{d});
    return kSuccess;
  });
}

Result DigitSpaceWidthThreadhold::Run(TraceBase<Point>* /*trace*/, StrokeSegments* /*segments*/,
                                      DataMap* data) {
  if (data == nullptr) return FEATURE_RUN_FAILURE(kLineFeaturesSource, kInvalidArgument);
  const auto* corpus = data->FindModuleData<CorpusLine::DataType>("CorpusLine");
  const auto* band = data->FindModuleData<BaseLine::DataType>("BaseLine");
  if (corpus == nullptr || band == nullptr)
    return FEATURE_RUN_FAILURE(kLineFeaturesSource, kInvalidArgument);
  return feature::GuardRun(kLineFeaturesSource, __LINE__, [&] {
    const auto d = static_cast<int32_t>(static_cast<uint32_t>(band->bottom) - static_cast<uint32_t>(corpus->top));
    // Keeps 80 percent of the height, cut toward zero: bottom 100 and top 43 give 57, then 45.6,
    // stored as 45.
    const auto width = static_cast<int32_t>(static_cast<double>(d) * 0.8);
    // Uses the same key and type as SpaceWidthThreadhold, so a reader finds the width in one place
    // whichever module ran.
    data->SetModuleData<SpaceWidthThreadhold::DataType>("SpaceWidthThreadhold", SpaceWidthThreadhold::DataType{width});
    return kSuccess;
  });
}

}  // namespace hwr
}  // namespace varnel
