// Hat values and hat records: what late strokes (dots, bars, accents) leave
// on the steep down-stroke slices below them, and their removal.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "hwr/src/base/port/math.h"
#include "hwr/src/cursive/features/slice/slice_feature_extractor.h"
#include "hwr/src/hwr/geometry/geometry.h"
#include "hwr/src/hwr/geometry/raster.h"

namespace varnel {
namespace hwr {
namespace cursive {
namespace {

constexpr double kPi = 3.1415926535;
// Seven samples and four shape values fill record positions 2 to 12, so changing this number also
// changes the record length declared in the class.
constexpr size_t kProfileSize = 7;
constexpr int kInkImageSize = 30;

using Range = SliceFeatureExtractor::Range;
using Ranges = SliceFeatureExtractor::Ranges;

// Stroke 0 and strokes beyond the labels count as staying, which agrees with EraseDelayedStrokes.
bool IsLate(const std::vector<int>& labels, size_t s) {
  return s > 0 && s < labels.size() && labels[s] != 0;
}

// First and last slice of every stroke: a slice ended by a stroke end is the
// last slice of the current stroke.
std::vector<std::pair<size_t, size_t>> StrokeSlices(const Ranges& slices) {
  // The table is indexed by stroke. If slice 0 ends at a cut and slices 1 and 2 at stroke ends, it
  // holds (0, 1) and (2, 2).
  std::vector<std::pair<size_t, size_t>> table;
  size_t first = 0;
  for (size_t k = 0; k < slices.Size(); ++k) {
    if ((slices[k].last->y & 1) != 0) {
      table.emplace_back(first, k);
      first = k + 1;
    }
  }
  return table;
}

bool IsSteepDown(const Range& slice) {
  // Only the first and last points decide, so bends in between do not matter. Exactly 225 and 315
  // degrees are excluded.
  const float angle = SliceFeatureExtractor::GetAngle(slice.first[0], slice.last[-1]);
  return angle > 225.0f && angle < 315.0f;
}

// Keeps the hat entries of the slices of strokes that stay.
void ReduceHats(const std::vector<int>& labels,
                const std::vector<std::pair<size_t, size_t>>& table,
                SliceFeatureExtractor::Frames* hats) {
  // Afterwards entry i belongs to slice i of the line without its late strokes. The table must
  // therefore describe the slices before the erasure.
  SliceFeatureExtractor::Frames kept;
  kept.reserve(hats->size());
  for (size_t s = 0; s < table.size(); ++s) {
    if (IsLate(labels, s)) continue;
    for (size_t j = table[s].first; j <= table[s].second && j < hats->size(); ++j) {
      kept.push_back(std::move((*hats)[j]));
    }
  }
  hats->swap(kept);
}

}  // namespace

float SliceFeatureExtractor::HatWeight(float x) {
  // Falls from nearly 1 at x = 0 through 0.5 at x = 0.5 to nearly 0 at x = 1. As 5 * weight + 1
  // this gives hat values of about 5.97, 3.5 and 1.03.
  return static_cast<float>(1.0 / (1.0 + Math::Exp(10.0 * (static_cast<double>(x) - 0.5))));
}

float SliceFeatureExtractor::EdgeWeight(float x) {
  // A gentler slope than HatWeight, with its middle at x = 1.5, so strokes further away still
  // count: x = 1.5 gives 0.5.
  return static_cast<float>(1.0 / (1.0 + Math::Exp(4.0 * (static_cast<double>(x) - 1.5))));
}

// Gives every slice one number that tells how close a late stroke lies to it in x; height is not
// compared. A wide late stroke marks all steep slices under it, a narrow one settles on a single
// slice. The late strokes are then erased and the list is reduced to the slices that stay.
void SliceFeatureExtractor::ComputeHatValues(const std::vector<int>& labels, int h, Trace* w,
                                             Frames* hats, FeatureInfo* info) {
  std::vector<std::pair<size_t, size_t>> table;
  {
    const Ranges strokes(*w, 1);
    const Ranges slices(*w, 3);
    table = StrokeSlices(slices);
    const size_t m = slices.Size();
    hats->assign(m, std::vector<float>(1, 0.0f));
    std::vector<Rect> slice_box(m);
    for (size_t j = 0; j < m; ++j) slice_box[j] = Trace::GetBound(slices[j]);
    // The loops index both the strokes and the table with the same number, so they stop at the
    // shorter one.
    const size_t count = std::min(strokes.Size(), table.size());
    for (size_t d = 1; d < count; ++d) {
      if (!IsLate(labels, d)) continue;
      const Rect box = Trace::GetBound(strokes[d]);
      const int64_t l = box.left;
      const int64_t r = box.right;
      // A stroke narrower than the band height is treated like a dot and searched for within h on
      // either side of its middle. A wider one uses its own extent.
      const bool narrow = r - l < h;
      const int64_t mid = (r + l) / 2;
      const int64_t window_left = narrow ? mid - h : l;
      const int64_t window_right = narrow ? mid + h : r;
      bool have_best = false;
      size_t best = 0;
      for (size_t s = 0; s < count; ++s) {
        if (IsLate(labels, s)) continue;
        for (size_t j = table[s].first; j <= table[s].second; ++j) {
          const Rect& sb = slice_box[j];
          // Touching edges do not count; the x overlap has to be greater than zero.
          if (std::min<int64_t>(window_right, sb.right) - std::max<int64_t>(window_left, sb.left) <=
              0) {
            continue;
          }
          if (!IsSteepDown(slices[j])) continue;
          float& value = (*hats)[j][0];
          if (!narrow) {
            // Everything under a wide stroke gets the value for distance 0, about 5.97.
            value = 5.0f * HatWeight(0.0f) + 1.0f;
            continue;
          }
          int64_t distance = 0;
          if (mid < sb.left) {
            distance = sb.left - mid;
          } else if (sb.right < mid) {
            distance = mid - sb.right;
          }
          // With h = 40 and a dot whose middle is 20 away from the slice, x is 0.5 and the value
          // 3.5. A box with right >= left is narrow only if h is positive, so h is not zero here.
          const float x = static_cast<float>(distance) / static_cast<float>(h);
          const float v = 5.0f * HatWeight(x) + 1.0f;
          if (!have_best) {
            value = std::max(v, value);
            best = j;
            have_best = true;
          } else if (v > (*hats)[best][0]) {
            value = std::max(v, value);
            // When a stronger slice is found, the former best goes back to 0, so that a dot does
            // not stay on two slices.
            if (best != j) (*hats)[best][0] = 0.0f;
            best = j;
          }
        }
      }
    }
  }
  // The table was copied out of the ranges, so it remains usable after the erasure has replaced
  // the trace.
  EraseDelayedStrokes(labels, w, info);
  ReduceHats(labels, table, hats);
}

bool SliceFeatureExtractor::EraseDelayedStrokes(const std::vector<int>& labels, Trace* w,
                                                FeatureInfo* info) {
  const Ranges strokes(*w, 1);
  std::vector<bool> keep(strokes.Size(), true);
  const Point* data = w->Data();
  // Runs from the last stroke down to stroke 1. Erasing from the back keeps the point numbers of
  // earlier strokes valid in the mapper, and stroke 0 is not visited.
  for (size_t u = std::min(labels.size(), strokes.Size()); u-- > 1;) {
    if (labels[u] == 0) continue;
    if (info != nullptr) {
      unsigned long before = 0;
      // The mapper is given positions that count points only, so attribute entries are left out of
      // both sums.
      for (const Point* e = data; e != strokes[u].first; ++e) before += Trace::IsAttrib(*e) ? 0 : 1;
      unsigned long points = 0;
      for (const Point& e : strokes[u]) points += Trace::IsAttrib(e) ? 0 : 1;
      info->mapper.Erase(before, before + points);
    }
    keep[u] = false;
  }
  Trace rebuilt;
  rebuilt.Reserve(w->Size());
  for (size_t s = 0; s < strokes.Size(); ++s) {
    if (!keep[s]) continue;
    // A kept stroke is copied with its inner cut entries, and its end entry follows separately
    // because the range stops in front of it. The trace has to be closed by such an entry for the
    // last stroke. The ranges point into w, so it is replaced only after the loop.
    for (const Point& e : strokes[s]) {
      Point copy = e;
      copy.z = 0;
      rebuilt.PushBack(copy);
    }
    rebuilt.PushBack(*strokes[s].last);
  }
  *w = std::move(rebuilt);
  return true;
}

std::pair<int, int> SliceFeatureExtractor::GetCentroid(const Range& range) {
  int64_t sx = 0;
  int64_t sy = 0;
  int64_t n = 0;
  for (const Point& p : range) {
    if (Trace::IsAttrib(p)) continue;
    sx += p.x;
    sy += p.y;
    ++n;
  }
  // A range without points gives (0, 0) instead of a division by zero. Otherwise the means are cut
  // to whole numbers.
  if (n == 0) return {0, 0};
  return {static_cast<int>(sx / n), static_cast<int>(sy / n)};
}

float SliceFeatureExtractor::GetPointRectRelation(const Point& p, const Rect& rect,
                                                  float* direction) {
  const int64_t cx = (int64_t{rect.left} + rect.right) / 2;
  const int64_t cy = (int64_t{rect.top} + rect.bottom) / 2;
  // Distance beyond the half extent of the box, or 0 within it. For a box from 0 to 10 on both
  // axes and the point (13, 14), dx is 3 and dy is 4, so the distance is 5 and the corner used
  // below is (10, 10).
  const int64_t dx =
      std::max<int64_t>(std::llabs(p.x - cx) - (int64_t{rect.right} - rect.left) / 2, 0);
  const int64_t dy =
      std::max<int64_t>(std::llabs(p.y - cy) - (int64_t{rect.bottom} - rect.top) / 2, 0);
  // This case also takes points inside the box: they get 270 or 90 degrees depending on which side
  // of the middle line they lie.
  if (dx == 0) {
    *direction = p.y > cy ? 270.0f : p.y < cy ? 90.0f : 0.0f;
  } else if (dy == 0) {
    *direction = p.x < cx ? 0.0f : p.x > cx ? 180.0f : 0.0f;
  } else {
    Point corner;
    corner.x = p.x < cx ? rect.left : rect.right;
    corner.y = p.y > cy ? rect.bottom : rect.top;
    *direction = GetAngle(p, corner);
  }
  return Math::Sqrt(static_cast<float>(dx * dx + dy * dy));
}

int SliceFeatureExtractor::ClassifyHatZone(const std::vector<Rect>& zones, const Rect& b,
                                           bool cross, int label) {
  int64_t best_area = -1;
  int best = -1;
  for (size_t i = 0; i < zones.size(); ++i) {
    const Rect& z = zones[i];
    const int64_t ox = std::min<int64_t>(z.right, b.right) - std::max<int64_t>(z.left, b.left);
    const int64_t oy = std::min<int64_t>(z.bottom, b.bottom) - std::max<int64_t>(z.top, b.top);
    // The zone with the largest shared area wins, and on a tie the earlier one stays. Both
    // overlaps must be positive, so two negative ones cannot multiply into a false area.
    if (ox > 0 && oy > 0 && ox * oy > best_area) {
      best_area = ox * oy;
      best = static_cast<int>(i);
    }
  }
  // The result is a kind of record slot, not the zone index. Zone 0 splits into 0 and 1 by
  // crossing and label, zone 1 becomes 2, and -1 means that no record is stored.
  if (best == 0) return (cross || label == 2 || label == 3 || label == 4) ? 0 : 1;
  if (best == 1) return 2;
  return -1;
}

bool SliceFeatureExtractor::Crosses(const Range& d, const Range& j) {
  if (d.Size() < 2 || j.Size() < 2) return false;
  for (const Point* a = d.first; a + 1 != d.last; ++a) {
    const int ax0 = std::min(a[0].x, a[1].x), ax1 = std::max(a[0].x, a[1].x);
    const int ay0 = std::min(a[0].y, a[1].y), ay1 = std::max(a[0].y, a[1].y);
    for (const Point* b = j.first; b + 1 != j.last; ++b) {
      const int bx0 = std::min(b[0].x, b[1].x), bx1 = std::max(b[0].x, b[1].x);
      const int by0 = std::min(b[0].y, b[1].y), by1 = std::max(b[0].y, b[1].y);
      // Segments whose bounding boxes lie apart cannot meet, which spares the exact test for most
      // pairs of distant segments.
      if (ax1 < bx0 || bx1 < ax0 || ay1 < by0 || by1 < ay0) continue;
      Point crossing;
      if (IntersectSegments(a[0], a[1], b[0], b[1], &crossing) == kSuccess) return true;
    }
  }
  return false;
}

bool SliceFeatureExtractor::GetInkProfile(const Trace&, const Range& d, const Rect& box,
                                          std::vector<float>* out) {
  out->assign(kProfileSize, 0.0f);
  const Trace none;
  StrokeRanges list(none, 1);
  list.PushBack(d);
  Trace clipped;
  GetRectCrossings(list, box, &clipped);
  // No ink inside the box leaves the profile at seven zeros.
  if (clipped.Empty()) return true;
  const Rect bound = Trace::GetBound(clipped.GetRange());
  // Size of one image pixel in 128ths of a trace unit. The added 143 keeps the divisor above zero
  // even for a zero extent, where it is 143 / 30 = 4. The width comes from the clipped ink but the
  // height from the box, so the profile keeps the height of the ink and drops its horizontal
  // position.
  const int64_t sx = ((int64_t{bound.right} - bound.left) * 128 + 143) / kInkImageSize;
  const int64_t sy = ((int64_t{box.bottom} - box.top) * 128 + 143) / kInkImageSize;
  for (Point& p : clipped) {
    if (Trace::IsAttrib(p)) continue;
    p.x = static_cast<int32_t>((sx / 2 + (int64_t{p.x} - bound.left) * 128) / sx);
    p.y = static_cast<int32_t>((sy / 2 + (int64_t{p.y} - box.top) * 128) / sy);
  }
  StrokeImage image;
  image.width = kInkImageSize;
  image.height = kInkImageSize;
  image.pixels.Resize(kInkImageSize * kInkImageSize, false);
  const StrokeRanges pieces(clipped, -1);
  DrawTrace(clipped, pieces, &image, false, 2);
  int previous = 0;
  for (size_t i = 0; i < kProfileSize; ++i) {
    // Samples columns 3, 7, 11 and so on up to 27. An empty column counts as row 0, and each value
    // is the step from the previous sample: top rows 10, 10, 14 give 10, 0, 4.
    const int column = static_cast<int>(4 * i + 3);
    int top = 0;
    for (int row = 0; row < kInkImageSize; ++row) {
      if (image.pixels[static_cast<size_t>(row * kInkImageSize + column)]) {
        top = row;
        break;
      }
    }
    (*out)[i] = static_cast<float>(top - previous);
    previous = top;
  }
  return true;
}

// Gives every slice an entry of four records with 13 values each, filled with -1 where no late
// stroke applies. Slot 0 holds crossing or specially labelled strokes, slots 1 and 2 the two
// strongest others above, slot 3 one below. The shape part of a record is computed once per late
// stroke, and only distance and direction depend on the slice.
void SliceFeatureExtractor::ComputeEdgeHatRecords(const std::vector<int>& labels, int h, Trace* w,
                                                  Frames* hats, FeatureInfo* info) {
  std::vector<std::pair<size_t, size_t>> table;
  {
    const Ranges strokes(*w, 1);
    const Ranges slices(*w, 3);
    table = StrokeSlices(slices);
    const size_t m = slices.Size();
    const std::vector<float> empty(kEdgeEntryLength, -1.0f);
    hats->assign(m, empty);
    const size_t count = std::min(strokes.Size(), table.size());
    // Half the side of the profile box, seven tenths of the band height: h = 39 gives 28.
    const int64_t k = ((int64_t{h} + 1) * 7) / 10;

    struct Late {
      size_t stroke;
      Rect box;
      std::vector<float> description;  // record positions 2 to 12
    };
    std::vector<Late> late;
    for (size_t d = 1; d < count; ++d) {
      if (!IsLate(labels, d)) continue;
      const Range& range = strokes[d];
      Late entry{d, Trace::GetBound(range), {}};
      const Rect& b = entry.box;
      const float width = static_cast<float>(int64_t{b.right} - b.left + 1);
      entry.description.push_back(width);
      entry.description.push_back(width / static_cast<float>(int64_t{b.bottom} - b.top + 1));
      float l1 = 0.0f;
      float l2 = 0.0f;
      const Range body(range.first, range.last - 1);
      GetCovarianceEigenvalues(body, &l1, &l2);
      // The floor of 1 prevents a division by zero and keeps the ratio of a tiny dot at 1.
      l1 = l1 < 1.0f ? 1.0f : l1;
      l2 = l2 < 1.0f ? 1.0f : l2;
      entry.description.push_back(l1 / l2);
      float theta = GetAngle(range.first[0], range.last[-1]);
      // A bar drawn leftwards and one drawn rightwards should look alike, so opposite directions
      // are folded together. The value then runs from 1 at 0 degrees through about 1.71 at 90
      // towards 2.
      if (theta >= 180.0f) theta -= 180.0f;
      entry.description.push_back(
          static_cast<float>(1.0 + std::sin(static_cast<double>(theta) / 180.0 * kPi * 0.5)));
      const std::pair<int, int> c = GetCentroid(range);
      Rect profile_box;
      profile_box.left = static_cast<int32_t>(c.first - k);
      profile_box.top = static_cast<int32_t>(c.second - k);
      profile_box.right = static_cast<int32_t>(c.first + k);
      profile_box.bottom = static_cast<int32_t>(c.second + k);
      std::vector<float> profile;
      GetInkProfile(*w, range, profile_box, &profile);
      entry.description.insert(entry.description.end(), profile.begin(), profile.end());
      late.push_back(std::move(entry));
    }

    std::vector<float> record(kEdgeRecordLength);
    for (size_t s = 0; s < count; ++s) {
      // The last slice of a stroke is not measured and keeps its -1 values, so a stroke of one
      // slice can be skipped at once.
      if (IsLate(labels, s) || table[s].first >= table[s].second) continue;
      for (size_t j = table[s].first; j < table[s].second; ++j) {
        std::vector<float>& entry = (*hats)[j];
        if (!IsSteepDown(slices[j])) continue;
        const Rect sb = Trace::GetBound(slices[j]);
        std::vector<Rect> zones(2);
        // With h = 40 and a slice from (100, 200) to (110, 240), the upper zone covers x 60 to 150
        // and y 40 to 240, the lower one the same x and y 240 to 280.
        zones[0] = Rect{sb.left - h, sb.top - 4 * h, sb.right + h, sb.bottom};
        zones[1] = Rect{sb.left - h, sb.bottom, sb.right + h, sb.bottom + h};
        const std::pair<int, int> centroid = GetCentroid(slices[j]);
        Point c;
        c.x = centroid.first;
        c.y = centroid.second;
        int upper = 0;
        for (const Late& d : late) {
          float direction = 0.0f;
          const float distance = GetPointRectRelation(c, d.box, &direction);
          const float x = distance / static_cast<float>(h);
          const bool cross = Crosses(strokes[d.stroke], slices[j]);
          const int zone = ClassifyHatZone(zones, d.box, cross, labels[d.stroke]);
          // The strength lies between 1 and 6, so a stored record can be told from the -1 filler.
          record[0] = 5.0f * EdgeWeight(x) + 1.0f;
          record[1] = direction;
          std::copy(d.description.begin(), d.description.end(), record.begin() + 2);
          float* slot = nullptr;
          if (zone == 0) {
            slot = &entry[0];
          } else if (zone == 1) {
            // The first two strokes take slots 1 and 2. A later one replaces the weaker of them
            // only if it is stronger: with 5.9 and 3.5 stored, 4.2 overwrites the second. Slots 0
            // and 3 simply keep the last stroke seen.
            if (upper < 2) {
              ++upper;
              slot = &entry[static_cast<size_t>(upper) * kEdgeRecordLength];
            } else {
              const float first = entry[kEdgeRecordLength];
              const float second = entry[2 * kEdgeRecordLength];
              const size_t weaker = first >= second ? 2 : 1;
              if (entry[weaker * kEdgeRecordLength] < record[0]) {
                slot = &entry[weaker * kEdgeRecordLength];
              }
            }
          } else if (zone == 2) {
            slot = &entry[3 * kEdgeRecordLength];
          }
          if (slot != nullptr) std::copy(record.begin(), record.end(), slot);
        }
      }
    }
  }
  // The hats are reduced with the table made before the erasure, so both lists again match slice
  // by slice once the late strokes are gone.
  ReduceHats(labels, table, hats);
  EraseDelayedStrokes(labels, w, info);
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
