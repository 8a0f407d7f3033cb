/*
 * Turns a line of ink into readings. Initialize picks the mode: some locales get no segmenters,
 * and Run then hands the whole line to the engine. Otherwise Run lets the segmenters fill the cell
 * matrices, recognises and rescores each cell into a lattice of the same shape, and gives all
 * lattices to the single word searcher. A failing step ends the run with kFailure, and readings
 * are cleared at the start.
 */
#include "hwr/src/base/common/locale_convert.h"
#include "hwr/src/hwr/recognizer/vantor/vantor.h"

#include <utility>

#include "hwr/src/hwr/search/cyrillic_optimal_path.h"
#include "hwr/src/hwr/search/greek_optimal_path.h"
#include "hwr/src/hwr/search/hebrew_optimal_path.h"
#include "hwr/src/hwr/search/latin_optimal_path.h"

namespace varnel {
namespace hwr {
namespace {

// The dictionary word searcher of a locale.
WordSearcher* CreateWordSearcher(LocaleCode::IsoCode locale) {
  if (IsCyrillicLocale(locale)) return new CyrillicOptimalPath();
  switch (locale) {
    case LocaleCode::el_GR:
      return new GreekOptimalPath();
    case LocaleCode::he_IL:
      return new HebrewOptimalPath();
    default:
      return new LatinOptimalPath();
  }
}

}  // namespace

Vantor::~Vantor() {
  word_searchers_.Clear();
  character_segmenters_.Clear();
}

Result Vantor::Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
  if (DynamicRecognizer::Initialize(setting, resource_data) != kSuccess) return kFailure;
  // Lets Initialize be called again: modules left from an earlier call would add up, and both this
  // method and Run insist on exactly one word searcher.
  word_searchers_.Clear();
  character_segmenters_.Clear();
  const LocaleCode::IsoCode locale = setting ? setting->locale : LocaleCode::kNoLocale;
  // Bengali and Hindi lines go to the engine whole.
  if (locale == LocaleCode::bn_BD || locale == LocaleCode::hi_IN) return kSuccess;
  // Run walks the segmenters in list order, each working on the same line, data map and matrices,
  // so the order of these calls is the order of processing.
  character_segmenters_.AddModule(new MakePart());
  character_segmenters_.AddModule(new SortPart());
  character_segmenters_.AddModule(new MakeMatrix());
  word_searchers_.AddModule(CreateWordSearcher(locale));
  for (const auto& segmenter : character_segmenters_.modules) {
    if (segmenter->Initialize(setting, resource_data) != kSuccess) return kFailure;
  }
  if (word_searchers_.Size() != 1) return kFailure;
  return word_searchers_.modules[0]->Initialize(setting, resource_data) != kSuccess ? kFailure : kSuccess;
}

Result Vantor::Run(TraceBase<Point>* line, DataMap* data, Readings* readings) {
  readings->clear();
  if (character_segmenters_.Empty()) {
    std::vector<Candidate> candidates;
    if (RunEngine(line, data, &candidates) != kSuccess) return kFailure;
    readings->push_back(std::move(candidates));
    return kSuccess;
  }
  CellMatrices matrices;
  for (const auto& segmenter : character_segmenters_.modules) {
    if (segmenter->Run(line, data, &matrices) != kSuccess) return kFailure;
  }
  LineLattice lattices;
  for (const CellMatrix& matrix : matrices) {
    // Added before recognition and even for a matrix without cells, so that lattice i belongs to
    // matrix i.
    lattices.emplace_back();
    if (RecognizeSegments(line, data, matrix, &lattices.back()) != kSuccess) return kFailure;
  }
  if (word_searchers_.Size() != 1) return kFailure;
  return word_searchers_.modules[0]->Run(lattices, readings) != kSuccess ? kFailure : kSuccess;
}

// Keeps only the engine's first list. Candidates that name their strokes stay as they are; the
// others are given all strokes of `trace`.
Result Vantor::RunEngine(TraceBase<Point>* trace, DataMap* data, std::vector<Candidate>* candidates) {
  if (engine_ == nullptr) return kFailure;
  Readings lists;
  if (engine_->Run(trace, data, &lists) != kSuccess) return kFailure;
  // An engine that succeeds without a list has found nothing.
  if (lists.empty()) {
    candidates->clear();
    return kSuccess;
  }
  std::vector<unsigned int> all_strokes;
  for (const Point& entry : *trace) {
    if (TraceBase<Point>::IsAttrib(entry)) {
      // The size before the push is the next index, so three attribute entries give 0, 1, 2 and a
      // stroke count of 3.
      all_strokes.push_back(static_cast<unsigned int>(all_strokes.size()));
    }
  }
  for (Candidate& candidate : lists.front()) {
    if (candidate.strokes.empty()) {
      candidate.stroke_count = static_cast<int64_t>(all_strokes.size());
      candidate.strokes = all_strokes;
    }
  }
  candidates->swap(lists.front());
  return kSuccess;
}

Result Vantor::RecognizeSegments(TraceBase<Point>* /*trace*/, DataMap* data, const CellMatrix& matrix,
                                 TriangularMatrix<RecoBlock>* lattice) {
  const unsigned long n = matrix.n;
  lattice->n = n;
  // A triangle of n rows: n = 4 gives 10 cells. Matrix and lattice share the index k, and the
  // smaller size bounds the loop if the matrix holds another number of cells than n implies.
  lattice->cells.resize(n * (n + 1) / 2);
  const size_t count = std::min(matrix.cells.size(), lattice->cells.size());
  for (size_t k = 0; k < count; ++k) {
    const character_segmenter::Cell& cell = matrix.cells[k];
    // The block at k then keeps its default state and is not flagged.
    if (cell.segment.Empty()) continue;
    TraceBase<Point> cell_trace;
    for (const auto& range : cell.segment) {
      for (const Point* p = range.first; p != range.last; ++p) cell_trace.PushBack(*p);
      // The entry just past the range closes the stroke.
      cell_trace.PushBack(*range.last);
    }
    std::vector<Candidate> candidates;
    const Result result = RunEngine(&cell_trace, data, &candidates);
    if (result != kSuccess) return result;
    PostProcess(data, cell, &candidates);
    RecoBlock& block = lattice->cells[k];
    // Flags a cell the engine found nothing for, except the last one in storage, index 9 when n =
    // 4. Tested before the list is moved away below.
    if (candidates.empty() && k + 1 != lattice->cells.size()) block.flag = 1;
    block.candidates = std::move(candidates);
    block.box = cell.bound;
    // The parts' positions in their block: the word searcher reads the last
    // one as the number of strokes up to the end of the cell.
    block.strokes.assign(cell.positions.begin(), cell.positions.end());
  }
  return kSuccess;
}

Result Vantor::PostProcess(DataMap* /*data*/, const character_segmenter::Cell& /*cell*/,
                           std::vector<Candidate>* /*candidates*/) {
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel
