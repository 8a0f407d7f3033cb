// Body-band normalisation of a line for the word-segmentation features: the
// line's ink is mapped so that its core band lies between y 134 (midline)
// and y 214 (baseline), x scaled by the same factor (80 units per body
// height) and starting at 80. This is the contract of the cursive front end's
// baseline detector handle; the band comes from the line's row projection
// profile (EnglishBaseLine::GetCoreBand) until that detector is available.
#ifndef HWR_SRC_HWR_WORD_EXTRACTOR_WS_BASELINE_H
#define HWR_SRC_HWR_WORD_EXTRACTOR_WS_BASELINE_H

#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"

namespace varnel {
namespace hwr {

// Midline and baseline of the normalised ink.
constexpr int kWsBodyTop = 134;
constexpr int kWsBodyBottom = 214;

// Writes into *out one entry per entry of `trace` (points moved onto the
// body scale, attribute entries as they were) and sets *band to
// (kWsBodyTop, kWsBodyBottom).
void DetectBodyBand(const TraceBase<Point>& trace, TraceBase<Point>* out, Pair<int, int>* band);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_WORD_EXTRACTOR_WS_BASELINE_H
