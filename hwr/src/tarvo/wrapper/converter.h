// The bridge between the Tarvo engine's records and the framework: engine ink
// back into a trace, and the engine's candidate lists of every run of a
// word's segments into a lattice of candidate blocks, with the engine's
// distances (lower is better) mapped onto candidate scores (higher is better).
#ifndef HWR_SRC_TARVO_WRAPPER_CONVERTER_H
#define HWR_SRC_TARVO_WRAPPER_CONVERTER_H

#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/recognizer/reco_block.h"
#include "hwr/src/hwr/recognizer/score_normalizer.h"
#include "hwr/src/tarvo/common/segmentation.h"

namespace varnel {
namespace hwr {

class Converter : public BuiltinBase {
 public:
  Converter();
  ~Converter() override = default;

  // Always kSuccess; a stroke without points adds nothing to the trace.
  Result ConvertInk(const tarvo::INK_DATA& ink, TraceBase<Point>* trace) const;
  // Fills a freshly made lattice from the runs of one word; always kSuccess.
  Result ConvertToLattice(const tarvo::SEG_HYPOTHESIS& hypothesis, int strokeOffset,
                          TriangularMatrix<RecoBlock>* lattice) const;

  double Normalize(double engineScore) const { return normalizer_.Normalize(engineScore); }

 private:
  LinearScoreNormalizer<double> normalizer_;
  AssocArray<wchar_t, wchar_t> case_alternates_;
  AssocArray<wchar_t, wchar_t> shape_alternates_;
};

}  // namespace hwr
}  // namespace varnel

// Block sentence paths of the entry layer: 0, or 3 on failure. The list path
// writes one list per character (a space list between words) and the number
// of lists into `count`; strokes of words after the 20th are not recognised
// and reported through `dropped` (when given) and a warning.
int TarvoRecognizeBlocks(tarvo::TarvoContext* context, const tarvo::TarvoInk* ink, tarvo::TarvoResultList* lists,
                         int16_t max, int16_t* count, int16_t* dropped = nullptr);
// The lattice path: one lattice per word in gTarvoBlockLattices (emptied
// first) for modes with a Korean bit.
int TarvoBuildKoreanLattices(tarvo::TarvoContext* context, const tarvo::TarvoInk* ink);

#endif  // HWR_SRC_TARVO_WRAPPER_CONVERTER_H
