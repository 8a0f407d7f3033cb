// The script-engine recognizers: the line is cut into candidate characters by
// the character segmenters, every candidate character is recognised by the
// outside engine library libinkora-vantor, the candidates are rescored per
// script, and a dictionary word searcher picks the line's blocks.
#ifndef HWR_SRC_HWR_RECOGNIZER_VANTOR_VANTOR_H
#define HWR_SRC_HWR_RECOGNIZER_VANTOR_VANTOR_H

#include <vector>

#include "hwr/src/hwr/recognizer/dynamic_recognizer.h"
#include "hwr/src/hwr/character_segmenter/segmenters.h"

namespace varnel {
namespace hwr {

class Vantor : public DynamicRecognizer {
 public:
  Vantor() = default;
  // Releases the word searchers, then the segmenters, then the engine.
  ~Vantor() override;

  Result Run(TraceBase<Point>* line, DataMap* data, Readings* readings) override;
  Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) override;
  const char* GetLibraryName() const override { return "libinkora-vantor"; }
  // Runs the engine on `trace`; `candidates` becomes the engine's first list,
  // every candidate without stroke indices standing for all of the trace's
  // strokes.
  virtual Result RunEngine(TraceBase<Point>* trace, DataMap* data, std::vector<Candidate>* candidates);
  // Recognises every cell of `matrix` into the same cell of `lattice`.
  virtual Result RecognizeSegments(TraceBase<Point>* trace, DataMap* data, const CellMatrix& matrix,
                                   TriangularMatrix<RecoBlock>* lattice);
  // Rescoring hook for the script variants; nothing here.
  virtual Result PostProcess(DataMap* data, const character_segmenter::Cell& cell,
                             std::vector<Candidate>* candidates);

  const CharacterSegmenterManager& character_segmenters() const { return character_segmenters_; }
  const WordSearcherManager& word_searchers() const { return word_searchers_; }

 protected:
  CharacterSegmenterManager character_segmenters_;
  WordSearcherManager word_searchers_;
};

class CyrillicVantor : public Vantor {
 public:
  ~CyrillicVantor() override = default;
  Result PostProcess(DataMap* data, const character_segmenter::Cell& cell,
                     std::vector<Candidate>* candidates) override;
};

class LatinVantor : public Vantor {
 public:
  ~LatinVantor() override = default;
  Result PostProcess(DataMap* data, const character_segmenter::Cell& cell,
                     std::vector<Candidate>* candidates) override;
  // Lowers candidates whose letter size does not fit the cell's main strokes
  // against the line's base and corpus lines. Does not sort.
  Result RescoreByLetterSize(DataMap* data, const character_segmenter::Cell& cell,
                             std::vector<Candidate>* candidates);
};

class GreekVantor : public Vantor {
 public:
  ~GreekVantor() override = default;
  Result PostProcess(DataMap* data, const character_segmenter::Cell& cell,
                     std::vector<Candidate>* candidates) override;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_RECOGNIZER_VANTOR_VANTOR_H
