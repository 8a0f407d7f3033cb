// varnel::hwr::ThaiRecognizer: Thai handwriting through the outside engine
// library libinkora-hwth. The line is cut into blocks of parts and cells of
// up to three consecutive parts (ThaiMakePart, SortPart, ThaiMakeMatrix);
// every cell's ink is classified by the engine, the raw scores are mapped
// onto 0..5000 (higher is better), Thai candidate rules correct the ranking,
// and a ThaiOptimalPath word searcher picks the words of each block.
#ifndef HWR_SRC_HWR_RECOGNIZER_THAI_THAI_RECOGNIZER_H
#define HWR_SRC_HWR_RECOGNIZER_THAI_THAI_RECOGNIZER_H

#include <vector>

#include "hwr/src/hwr/character_segmenter/segmenters.h"
#include "hwr/src/hwr/feature_extractor/baseline.h"
#include "hwr/src/hwr/recognizer/dynamic_recognizer.h"
#include "hwr/src/hwr/recognizer/score_normalizer.h"

namespace varnel {
namespace hwr {

class ThaiRecognizer : public DynamicRecognizer {
 public:
  ThaiRecognizer();
  // Releases the word searchers, then the segmenters, then the engine.
  ~ThaiRecognizer() override;

  // Appends one candidate list per block of the line. 1 when a segmenter or
  // the engine fails, without exactly one word searcher, or when the search
  // fails; a block for which the search finds no word empties the output
  // and fails the line.
  Result Run(TraceBase<Point>* line, DataMap* data, Readings* readings) override;
  // Loads the engine, then builds the segmenters and the word searcher.
  Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) override;
  const char* GetLibraryName() const override { return "libinkora-hwth"; }

  // The engine's first candidate list for `trace`, with raw scores. 0 when
  // the engine succeeded (no list at all gives an empty one), 1 otherwise.
  Result RunThaiEngine(const TraceBase<Point>& trace, DataMap* data, std::vector<Candidate>* candidates);
  // Recognises every cell of `matrix` into the same cell of `lattice`.
  Result BuildBlockLattice(const TraceBase<Point>& line, DataMap* data, const CellMatrix& matrix,
                           TriangularMatrix<RecoBlock>* lattice);
  // Engine, normalisation and the per-cell rules.
  Result RecognizeSegment(const TraceBase<Point>& segment, DataMap* data, std::vector<Candidate>* candidates);

  // Candidate rules. Unscored candidates (Candidate::kInf) keep that mark:
  // no rule scales them into the scored range.
  Result CheckPhinthu(const TraceBase<Point>& segment, std::vector<Candidate>* candidates) const;
  Result CheckSaraAe(const TraceBase<Point>& segment, DataMap* data, std::vector<Candidate>* candidates);
  Result CheckSaraA(const TraceBase<Point>& segment, DataMap* data, std::vector<Candidate>* candidates);
  Result CheckSoSua(const TraceBase<Point>& segment, DataMap* data, std::vector<Candidate>* candidates);
  // Needs "OverLapValue", "SegmentBound" and "BaseLine"; without one of them
  // the list stays as it is (logged). Overlap entries naming a segment
  // without a box are passed over.
  Result RescoreMarks(DataMap* data, const character_segmenter::Cell& cell,
                      std::vector<Candidate>* candidates) const;
  static void PenalizeDigits(std::vector<Candidate>* candidates);

  const LinearScoreNormalizer<double>& normalizer() const { return normalizer_; }
  const CharacterSegmenterManager& character_segmenters() const { return character_segmenters_; }
  const WordSearcherManager& word_searchers() const { return word_searchers_; }

 protected:
  int InkType() const;

  LinearScoreNormalizer<double> normalizer_;
  CharacterSegmenterManager character_segmenters_;
  WordSearcherManager word_searchers_;
};

// Strokes of a trace: stroke-end entries among all entries but the last,
// plus the last entry; 0 for an empty trace.
unsigned long GetStrokeCount(const TraceBase<Point>& trace);
// Position of `c` in the lower-mark (SARA U, SARA UU, PHINTHU) or upper-mark
// set; -1 when absent.
long FindLowerMark(wchar_t c);
long FindUpperMark(wchar_t c);
// The "BaseLine" record of the map; null when absent.
const BaseLine::DataType* FindBaseLineData(const DataMap& data);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_RECOGNIZER_THAI_THAI_RECOGNIZER_H
