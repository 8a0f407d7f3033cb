#include "hwr/src/hwr/preprocessor/trace_reorderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "hwr/src/hwr/preprocessor/stroke_spans.h"
#include "hwr/src/hwr/word_extractor/ws_feature_extractor.h"

namespace varnel {
namespace hwr {
namespace {

using Trace = TraceBase<Point>;

// Integer mean of the points of a span, after moving the ink by (dx, dy);
// (0, 0) for a span without points.
void ReordererMeanPoint(const Trace& trace, const StrokeSpan& span, int64_t dx, int64_t dy, int* x,
               int* y) {
  int64_t sx = 0;
  int64_t sy = 0;
  int64_t n = 0;
  for (size_t i = span.first; i < span.end; ++i) {
    if (Trace::IsAttrib(trace[i])) continue;
    sx += trace[i].x - dx;
    sy += trace[i].y - dy;
    ++n;
  }
  *x = n == 0 ? 0 : static_cast<int>(sx / n);
  *y = n == 0 ? 0 : static_cast<int>(sy / n);
}

}  // namespace

double TraceReorderer::SortKey(int x, int y) {
  const double fx = static_cast<double>(x);
  const double fy = static_cast<double>(y);
  return fx * std::atan2(fy, fx) / static_cast<double>(1.5708f);
}

void TraceReorderer::RewriteInBlockOrder(const TraceBase<Point>& input,
                                         const std::vector<std::vector<unsigned int>>& blocks,
                                         bool sort_in_block, TraceBase<Point>* out,
                                         std::vector<unsigned int>* order) {
  const std::vector<StrokeSpan> spans = CutStrokes(input);
  std::vector<std::vector<unsigned int>> lists = blocks;
  for (std::vector<unsigned int>& list : lists) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](unsigned int s) { return s >= spans.size(); }),
               list.end());
  }
  if (sort_in_block) {
    // Mean points are taken on the ink moved so that its smallest x and y
    // are 1.
    const Rect box = PointBound(input);
    const int64_t dx = int64_t{box.left} - 1;
    const int64_t dy = int64_t{box.top} - 1;
    for (std::vector<unsigned int>& list : lists) {
      std::vector<std::pair<double, unsigned int>> items;
      items.reserve(list.size());
      for (unsigned int s : list) {
        int x = 0;
        int y = 0;
        ReordererMeanPoint(input, spans[s], dx, dy, &x, &y);
        items.emplace_back(SortKey(x, y), s);
      }
      // Stable: strokes of equal keys keep the block's order.
      std::stable_sort(items.begin(), items.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t i = 0; i < items.size(); ++i) list[i] = items[i].second;
    }
  }

  order->clear();
  out->Clear();
  std::vector<bool> placed(spans.size(), false);
  const auto place = [&](unsigned int s) {
    if (placed[s] || spans[s].points == 0) return;
    placed[s] = true;
    AppendStrokeSpan(input, spans[s], true, out);
    order->push_back(s);
  };
  for (const std::vector<unsigned int>& list : lists) {
    for (unsigned int s : list) place(s);
  }
  for (size_t s = 0; s < spans.size(); ++s) place(static_cast<unsigned int>(s));
}

Result TraceReorderer::Run(TraceBase<Point>* trace, DataMap* /*data*/) {
  std::vector<unsigned int> order;
  return Reorder(trace, &order);
}

Result TraceReorderer::Reorder(TraceBase<Point>* trace, std::vector<unsigned int>* order) const {
  order->clear();
  const Trace copy(*trace);
  const std::vector<StrokeSpan> spans = CutStrokes(copy);
  // The strokes with points, in input order. The extractor is given these
  // alone, each closed, so that its block indices count exactly them: a
  // raw copy would let its clean-up merge empty strokes and shift the
  // numbering away from the input's.
  std::vector<unsigned int> with_points;
  Trace strokes_only;
  strokes_only.Reserve(copy.Size());
  for (size_t s = 0; s < spans.size(); ++s) {
    if (spans[s].points == 0) continue;
    with_points.push_back(static_cast<unsigned int>(s));
    for (size_t i = spans[s].first; i < spans[s].end; ++i) {
      if (!Trace::IsAttrib(copy[i])) strokes_only.PushBack(copy[i]);
    }
    strokes_only.PushBackAttrib(1);
  }
  if (with_points.empty()) {
    for (size_t s = 0; s < spans.size(); ++s) order->push_back(static_cast<unsigned int>(s));
    return kSuccess;
  }

  WsFeatureExtractor extractor;
  extractor.SetOption(kWsNormalizeInk | kWsMakeBlocks);
  WsFeatureExtractor::Features features;
  std::vector<StrokeGroup> blocks;
  if (extractor.Run(strokes_only, &features, &blocks) != kSuccess) return kFailure;

  // Block lists in input stroke numbers; indices that name no stroke of the
  // extractor's ink are skipped.
  std::vector<std::vector<unsigned int>> lists(blocks.size());
  for (size_t b = 0; b < blocks.size(); ++b) {
    for (int k : blocks[b].strokes) {
      if (k < 0 || static_cast<size_t>(k) >= with_points.size()) continue;
      lists[b].push_back(with_points[static_cast<size_t>(k)]);
    }
  }

  RewriteInBlockOrder(copy, lists, sort_in_block_, trace, order);
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel
