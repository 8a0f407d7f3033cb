#include "hwr/src/hwr/line_segmenter/line_segmenter.h"

namespace varnel {
namespace hwr {

Result BasicLineSegmenter::Run(const TraceBase<Point>& /*ink*/, std::vector<TraceLine>* /*lines*/) {
  return VARNEL_REPORT(kNotSupported);
}

}  // namespace hwr
}  // namespace varnel
