// Cutting of strokes into slices at the turning points of the pen's vertical
// motion.
#include <cmath>
#include <cstdint>

#include "hwr/src/cursive/features/slice/slice_feature_extractor.h"

namespace varnel {
namespace hwr {
namespace cursive {

bool SliceFeatureExtractor::SliceStrokes(Trace* w) {
  std::vector<int> cuts;
  {
    const Ranges strokes(*w, 1);
    // Strokes are visited from the last to the first, and FindSliceCuts also works backwards, so
    // the cuts come out in falling order. Inserting an entry at one index then leaves the smaller
    // indexes still to come valid.
    for (size_t s = strokes.Size(); s-- > 0;) {
      if (strokes[s].Size() >= 5) FindSliceCuts(*w, strokes[s], &cuts);
    }
  }
  for (int k : cuts) {
    const size_t index = static_cast<size_t>(k);
    // Where an attribute entry already stands, the cut bit is added to it, so that no empty slice
    // arises between two markers.
    if (index < w->Size() && Trace::IsAttrib((*w)[index])) {
      (*w)[index].y |= 2;
      continue;
    }
    Point cut;
    cut.x = Trace::kAttribMark;
    cut.y = 2;
    cut.z = 0;
    w->Insert(index, &cut, 1);
  }
  return true;
}

int SliceFeatureExtractor::FindSliceCuts(const Trace& w, const Range& stroke,
                                         std::vector<int>* cuts) {
  const size_t n = stroke.Size();
  if (n < 5) return 0;
  const Point* p = stroke.first;
  const int base = static_cast<int>(p - w.Data());
  std::vector<float> s(n, 0.0f);
  s[1] = static_cast<float>(p[2].y - p[0].y) * 0.5f;
  for (size_t i = 2; i + 2 < n; ++i) {
    // Five-point derivative of y. For y values 0, 2, 4, 6, 8 the sum is 0 - 16 + 48 - 8 = 24, and
    // 24 / 12 gives the slope 2.
    const int32_t num = p[i - 2].y - 8 * p[i - 1].y + 8 * p[i + 1].y - p[i + 2].y;
    s[i] = static_cast<float>(static_cast<double>(num) / 12.0);
  }
  s[n - 2] = static_cast<float>(p[n - 1].y - p[n - 3].y) * 0.5f;
  SmoothVelocity(&s);

  for (size_t c = n - 3; c >= 2; --c) {
    const float cur = s[c];
    const float prev = s[c - 1];
    const float next = s[c + 1];
    // A small or negative product of neighbouring velocities means that the vertical motion stops
    // or reverses. Local speed maxima and stretches that are slow throughout are excluded below.
    const bool turning = next * cur < 0.5f || cur * prev < 0.5f;
    const bool peak = std::fabs(cur) >= std::fabs(prev) && std::fabs(cur) >= std::fabs(next);
    const bool slow = std::fabs(cur) < 1.0f && std::fabs(prev) < 1.0f;
    if (turning && !peak && !slow) {
      // The cut goes in front of point c + 1, so point c closes the earlier slice.
      const int k = base + static_cast<int>(c) + 1;
      if (!cuts->empty() && cuts->back() == k + 1) {
        if ((cur < 0.0f && p[c + 1].y < p[c + 2].y) || (cur > 0.0f && p[c + 1].y > p[c + 2].y)) {
          cuts->back() = k;
        }
      } else {
        cuts->push_back(k);
      }
    }
    if (c == 2) break;
  }

  // Two cuts one point apart become one cut between them.
  std::vector<int>& list = *cuts;
  // The list falls, so cuts at 12 and 10 become one at 11. The check for i < 2 keeps the unsigned
  // index from wrapping.
  for (size_t i = list.size() > 0 ? list.size() - 1 : 0; i >= 1;) {
    if (list[i] == list[i - 1] - 2) {
      list[i - 1] -= 1;
      list.erase(list.begin() + static_cast<long>(i));
      if (i < 2) break;
      i -= 2;
    } else {
      i -= 1;
    }
  }
  return 0;
}

void SliceFeatureExtractor::SmoothVelocity(std::vector<float>* q) {
  const size_t n = q->size();
  if (n < 3) return;
  std::vector<float>& v = *q;
  // The unsmoothed left neighbour is kept aside because v[i - 1] is already overwritten. For 0, 6,
  // 3, 0 the third value becomes (6 + 3 + 0) / 3 = 3.
  float before = v[0];
  for (size_t i = 1; i + 1 < n; ++i) {
    const float current = v[i];
    v[i] = (before + current + v[i + 1]) / 3.0f;
    before = current;
  }
  v[0] = 0.0f;
  v[n - 1] = 0.0f;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
