/*
 * Reads the ink of one Thai line and hands back ranked words for each of its blocks. Initialize
 * has to succeed first, because Run fails without the one word searcher it installs. Run lets the
 * segmenters cut the line into cell matrices, BuildBlockLattice copies each cell's points into a
 * trace of their own, RecognizeSegment has the engine read that trace and then rescales and
 * corrects the answer, and the word searcher works on the finished lattices. One DataMap is passed
 * through all steps before the search.
 */
#include "hwr/src/hwr/recognizer/thai/thai_recognizer.h"

#include <algorithm>
#include <utility>

#include "hwr/src/hwr/feature_extractor/line_bands.h"
#include "hwr/src/hwr/search/thai_optimal_path.h"

namespace varnel {
namespace hwr {

// Raw scores run the other way, 0 being best and 65535 worst, hence the negative scale. Raw 0
// becomes 5000, 13107 becomes 4000 and 65535 becomes 0. Above 65535 a candidate is marked unscored
// (Candidate::kInf); below 0 it gets 5000.
ThaiRecognizer::ThaiRecognizer()
    : normalizer_((5000.0 * 5000.0) / -65535.0, 65535.0, 0.0, 0.0, Candidate::kInf, 5000.0, false) {}

ThaiRecognizer::~ThaiRecognizer() {
  word_searchers_.Clear();
  character_segmenters_.Clear();
}

// Without a setting the type is 0, which selects the PHINTHU rule in RecognizeSegment and turns
// off mark rescoring in BuildBlockLattice.
int ThaiRecognizer::InkType() const { return setting_ ? static_cast<int>(setting_->ink_type) : 0; }

Result ThaiRecognizer::Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
  if (DynamicRecognizer::Initialize(setting, resource_data) != kSuccess) return kFailure;
  // Clearing first keeps a repeated Initialize from adding the modules twice. Run calls them in
  // the order added here, all on the same matrices.
  character_segmenters_.Clear();
  character_segmenters_.AddModule(new ThaiMakePart());
  character_segmenters_.AddModule(new SortPart());
  character_segmenters_.AddModule(new ThaiMakeMatrix());
  for (const auto& segmenter : character_segmenters_.modules) {
    if (segmenter->Initialize(setting_, resource_data_) != kSuccess) return kFailure;
  }
  word_searchers_.Clear();
  word_searchers_.AddModule(new ThaiOptimalPath());
  if (word_searchers_.Size() != 1 || !word_searchers_.modules[0]) return kFailure;
  return word_searchers_.modules[0]->Initialize(setting_, resource_data_) != kSuccess ? kFailure : kSuccess;
}

Result ThaiRecognizer::Run(TraceBase<Point>* line, DataMap* data, Readings* readings) {
  if (line == nullptr || data == nullptr || readings == nullptr) return kFailure;
  CellMatrices matrices;
  for (const auto& segmenter : character_segmenters_.modules) {
    if (segmenter->Run(line, data, &matrices) != kSuccess) return kFailure;
  }
  LineLattice lattices;
  for (const CellMatrix& matrix : matrices) {
    lattices.emplace_back();
    if (BuildBlockLattice(*line, data, matrix, &lattices.back()) != kSuccess) return kFailure;
  }
  if (word_searchers_.Size() != 1 || !word_searchers_.modules[0]) return kFailure;
  // A block without any word fails the line (the searcher empties the
  // output): a reading of the other blocks alone would leave that block's
  // strokes out of every block, while a line that is not read is kept, its
  // strokes named, beside the lines that are.
  return word_searchers_.modules[0]->Run(lattices, readings) != kSuccess ? kFailure : kSuccess;
}

Result ThaiRecognizer::RunThaiEngine(const TraceBase<Point>& trace, DataMap* data,
                                     std::vector<Candidate>* candidates) {
  if (engine_ == nullptr) return kFailure;
  TraceBase<Point> copy(trace);  // the engine's Run takes a writable trace
  Readings lists;
  if (engine_->Run(&copy, data, &lists) != kSuccess) return kFailure;
  if (lists.empty()) {
    candidates->clear();
  } else {
    // Only the first list is kept; after an engine failure `candidates` is still as the caller
    // passed it.
    candidates->swap(lists.front());
  }
  return kSuccess;
}

Result ThaiRecognizer::RecognizeSegment(const TraceBase<Point>& segment, DataMap* data,
                                        std::vector<Candidate>* candidates) {
  if (RunThaiEngine(segment, data, candidates) != kSuccess) return kFailure;
  // Rescaling comes before the rules, so they compare scores where higher is better.
  for (Candidate& c : *candidates) c.score = normalizer_.Normalize(c.score);
  if (InkType() != 0) {
    CheckSaraAe(segment, data, candidates);
    CheckSaraA(segment, data, candidates);
    CheckSoSua(segment, data, candidates);
  } else {
    CheckPhinthu(segment, candidates);
  }
  return kSuccess;
}

// The cells' ranges are pointers into `line`, so it must be the very trace the segmenters ran on,
// not a copy.
Result ThaiRecognizer::BuildBlockLattice(const TraceBase<Point>& line, DataMap* data, const CellMatrix& matrix,
                                         TriangularMatrix<RecoBlock>* lattice) {
  const unsigned long n = matrix.n;
  lattice->n = n;
  lattice->cells.resize(n * (n + 1) / 2);
  const bool marks = GetStrokeCount(line) >= 2 && InkType() != 0;
  const Point* begin = line.begin();
  const Point* end = line.end();
  const size_t count = std::min(matrix.cells.size(), lattice->cells.size());
  TraceBase<Point> segment;
  for (size_t k = 0; k < count; ++k) {
    const character_segmenter::Cell& cell = matrix.cells[k];
    if (cell.segment.Empty()) continue;
    segment.Clear();
    for (const auto& range : cell.segment) {
      // Ranges outside the line trace are not read.
      if (range.first < begin || range.last > end || range.first > range.last) continue;
      for (const Point* p = range.first; p != range.last; ++p) segment.PushBack(*p);
      // `last` belongs to the segment too, but may equal the line's end, where no entry exists to
      // read.
      if (range.last != end) segment.PushBack(*range.last);  // the stroke-end entry
    }
    std::vector<Candidate> candidates;
    const Result result = RecognizeSegment(segment, data, &candidates);
    if (result != kSuccess) return result;
    if (marks) RescoreMarks(data, cell, &candidates);
    RecoBlock& block = lattice->cells[k];
    // With n = 3 there are 6 cells, and index 5 is never flagged. Cells skipped above for having
    // no ranges keep flag 0.
    if (candidates.empty() && k + 1 != lattice->cells.size()) block.flag = 1;
    block.candidates = std::move(candidates);
    block.box = cell.bound;
    block.strokes.assign(cell.positions.begin(), cell.positions.end());
  }
  return kSuccess;
}

unsigned long GetStrokeCount(const TraceBase<Point>& trace) { return feature::CountStrokes(trace); }

const BaseLine::DataType* FindBaseLineData(const DataMap& data) {
  return data.FindModuleData<BaseLine::DataType>("BaseLine");
}

}  // namespace hwr
}  // namespace varnel
