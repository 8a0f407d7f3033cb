// Steps of the cost images that the basic and the cursive line segmenters
// share: the chain skeleton, the nearness to it and the cost of ink lying
// just below a cell.
#ifndef HWR_SRC_HWR_LINE_SEGMENTER_LINE_COST_STEPS_H
#define HWR_SRC_HWR_LINE_SEGMENTER_LINE_COST_STEPS_H

#include <algorithm>
#include <cstdlib>

#include "hwr/src/hwr/geometry/raster.h"
#include "hwr/src/hwr/line_segmenter/basic_line_segmenter.h"

namespace varnel {
namespace hwr {

// For every stroke of the working ink a horizontal segment over the stroke's
// width at the height of its centre in the chains (one point when the stroke
// is one column wide); strokes of one chain are joined, and a stroke end of
// the chains ends the skeleton's stroke too.
void BuildChainSkeleton(const TraceBase<Point>& working, const TraceBase<Point>& chains,
                        TraceBase<Point>* skeleton);

// Adds to every cell of `image` the largest 2D - 2j - k over the ink pixels
// j rows below (j < D / 2) and k columns beside it (k < D), counting only
// where both mirrored rows and columns lie in the image. `ink` has the
// image's size; `scratch` is working storage.
void AddInkBelowCost(const StrokeImage& ink, int D, MutableArray<int>* scratch, CostImage* image);

// For every cell of each column holding at least one skeleton pixel, calls
// visit(x, y, k) with the smallest k < D for which a skeleton pixel lies k
// rows above or below (rows y - k and y + k both inside the image), or k = D
// when there is none. Columns without skeleton pixels are not visited.
// Worked from the skeleton pixels, which are few.
template <class Visit>
void VisitChainProximity(const StrokeImage& skeleton, int D, MutableArray<int>* nearest,
                         Visit visit) {
  const int W = skeleton.width;
  const int H = skeleton.height;
  nearest->Resize(static_cast<size_t>(H), D);
  auto pixel = [&](int x, int y) {
    return skeleton
        .pixels[static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x)];
  };
  for (int x = 0; x < W; ++x) {
    bool any = false;
    for (int ys = 0; ys < H; ++ys) {
      if (!pixel(x, ys)) continue;
      if (!any) std::fill(nearest->begin(), nearest->end(), D);
      any = true;
      const int lo = std::max(ys - D + 1, 0);
      const int hi = std::min(ys + D - 1, H - 1);
      for (int y = lo; y <= hi; ++y) {
        const int k = std::abs(y - ys);
        if (k < std::min(y + 1, H - y) && k < (*nearest)[static_cast<size_t>(y)]) {
          (*nearest)[static_cast<size_t>(y)] = k;
        }
      }
    }
    if (!any) continue;
    for (int y = 0; y < H; ++y) visit(x, y, (*nearest)[static_cast<size_t>(y)]);
  }
}

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_LINE_SEGMENTER_LINE_COST_STEPS_H
